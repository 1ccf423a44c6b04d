// Batches handed from one thread that fills them to one that empties
// them, in order, through a fixed set of batches: the filling side takes an
// empty batch (waiting while every batch is full or being emptied), fills
// it and passes it on; the emptying side takes the full batches in the
// order they were passed and gives each back empty. However far the filling
// side could run ahead, no more than the fixed set is held. Stop (from the
// emptying side) ends the hand-over: TakeEmpty then answers nil at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace dbexport {

template <typename Batch>
class BatchHandOver {
 public:
  explicit BatchHandOver(size_t batches) : batches_(batches) {
    for (Batch& b : batches_) empty_.push_back(&b);
  }

  // An empty batch to fill, or nil once stopped.
  Batch* TakeEmpty() {
    std::unique_lock<std::mutex> hold(mutex_);
    emptied_.wait(hold, [this] { return stopped_ || !empty_.empty(); });
    if (stopped_) return nullptr;
    Batch* b = empty_.front();
    empty_.pop_front();
    return b;
  }

  // A filled batch passed on to the emptying side.
  void PutFull(Batch* b) { Put(b, &full_, &filled_); }

  // The next full batch, in the order passed (waits for it).
  Batch* TakeFull() {
    std::unique_lock<std::mutex> hold(mutex_);
    filled_.wait(hold, [this] { return !full_.empty(); });
    Batch* b = full_.front();
    full_.pop_front();
    return b;
  }

  // A batch emptied, for the filling side to take again.
  void PutEmpty(Batch* b) { Put(b, &empty_, &emptied_); }

  // No more batches wanted: the filling side's TakeEmpty answers nil.
  void Stop() {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      stopped_ = true;
    }
    emptied_.notify_all();
  }

 private:
  void Put(Batch* b, std::deque<Batch*>* queue, std::condition_variable* woken) {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      queue->push_back(b);
    }
    woken->notify_one();
  }

  std::vector<Batch> batches_;
  std::mutex mutex_;
  std::condition_variable emptied_;
  std::condition_variable filled_;
  std::deque<Batch*> empty_;
  std::deque<Batch*> full_;
  bool stopped_ = false;
};

}  // namespace dbexport
