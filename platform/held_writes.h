// Held writes: the writes to a file that no later run reads before this run
// has finished it (the index file of a store that a rebuild holds marked not
// closed: the next run rebuilds such a file), kept in user space up to a
// fixed number of bytes and written out in file order, contiguous writes in
// one call, when the room is full and before the file is committed, cut or
// closed. A write over held bytes changes them in place; reads and the end
// of the file through the handle see the held bytes. Every other file
// is written through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace platform {

class HeldWrites {
 public:
  // Writes count bytes at position to the OS: the bytes it took, or a DOS error.
  using HostWriter =
      std::function<int(int64_t position, const uint8_t* bytes, size_t count, size_t* moved)>;

  // The most bytes held before everything is written out.
  static constexpr size_t kLimit = 16u << 20;

  explicit HeldWrites(HostWriter writer) : writer_(std::move(writer)) {}

  // Holds a write (merged with the held writes it overlaps); when the room is
  // full, everything held is written out first. The answer is that
  // write-out's DOS error (the write is then not held); *diskFull tells a
  // write-out cut short by a full disk.
  int Hold(int64_t position, const uint8_t* bytes, size_t count, bool* diskFull);
  // Gives a read of [position, + count) that the OS answered with *moved
  // bytes the held bytes in that range (and the length the held writes give
  // the file).
  void Overlay(int64_t position, uint8_t* bytes, size_t count, size_t* moved) const;
  // Writes every held write out, in file order; the held writes are gone
  // after, whatever the answer.
  int WriteOut(bool* diskFull);
  bool empty() const { return held_.empty(); }
  // The end of the file the held writes give it (0 when none is held).
  int64_t end() const { return end_; }

 private:
  HostWriter writer_;
  std::map<int64_t, std::vector<uint8_t>> held_;  // by position, never overlapping
  size_t bytes_ = 0;
  int64_t end_ = 0;  // the end of the last held write
};

}  // namespace platform
