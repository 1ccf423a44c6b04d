// Held writes: the writes to a file that no later run reads before this run
// has finished it (the index file of a store that a rebuild holds marked not
// closed: the next run rebuilds such a file), kept in user space up to a
// fixed number of bytes and written out in file order, contiguous writes in
// one call, when the room is full and before the file is committed, cut or
// closed. A write over held bytes changes them in place; reads and the end
// of the file through the handle see the held bytes. Every other file
// is written through.
//
// The held writes are kept by position in a search tree, and found by their
// exact start in a hash table too: a page read or written again where it
// was written before (nearly every transfer of an index file) is found
// without walking the tree; and a bit for each 4 KiB of the file tells
// whether anything held is there, so that a read of bytes none of which
// is held asks the tree nothing either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

namespace platform {

class HeldWrites {
 public:
  // Writes count bytes at position to the OS: the bytes it took, or a DOS error.
  using HostWriter =
      std::function<int(int64_t position, const uint8_t* bytes, size_t count, size_t* moved)>;

  // The most bytes held before everything is written out.
  static constexpr size_t kLimit = 16u << 20;

  // osSize: the file's length at the OS when the holding starts.
  HeldWrites(HostWriter writer, int64_t osSize) : writer_(std::move(writer)), osSize_(osSize) {}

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
  // The file's length at the OS: no other program writes a file whose writes
  // are held, so reads at or past it need not ask the OS.
  int64_t osSize() const { return osSize_; }
  void SetOsSize(int64_t size) { osSize_ = size; }

 private:
  HostWriter writer_;
  using Held = std::map<int64_t, std::vector<uint8_t>>;
  // The held write starting at position, if there is one.
  bool StartingAt(int64_t position, Held::iterator* found) const;
  Held held_;  // by position, never overlapping
  std::unordered_map<int64_t, Held::iterator> starts_;  // every held write by its start
  static constexpr int kAreaShift = 12;  // 4 KiB areas
  // Whether any held byte is in [position, + count).
  bool AnyHeldIn(int64_t position, size_t count) const;
  std::vector<uint64_t> areas_;  // bit n: something held in area n
  size_t bytes_ = 0;
  int64_t end_ = 0;  // the end of the last held write
  int64_t osSize_;
};

}  // namespace platform
