// The progress line (progress.h).
#include "dbexport/progress.h"

#include <unistd.h>

#include "dbcheck/words.h"

namespace dbexport {

namespace {

// Keeps one line on standard error up to date by rewriting it in place: Start names the store and
// draws at once, Draw repaints at most every 100 ms unless forced, and Erase clears the line if
// one was shown.
void WriteError(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;  // a terminal that went away: no progress, no failure
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void Progress::Start(const std::string& store, int64_t total) {
  store_ = store;
  total_ = total;
  if (enabled_) Draw(0, true);
}

void Progress::Draw(int64_t done, bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  // An empty store shows 100% instead of dividing by zero; 50 of 200 gives 5000 / 200 = 25.
  const int64_t percent = total_ > 0 ? done * 100 / total_ : 100;
  WriteError("\r" + store_ + ": " + dbcheck::Thousands(done) + " of " + dbcheck::Thousands(total_) + " records (" +
             std::to_string(percent) + "%)\033[K");
  shown_ = true;
}

void Progress::Erase() {
  if (!shown_) return;
  WriteError("\r\033[K");
  shown_ = false;
}

}  // namespace dbexport
