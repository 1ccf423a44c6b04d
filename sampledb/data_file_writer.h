// A data file written directly, slot by slot, in the data-file format, front
// to back in large blocks: the slots after the header in order, then the
// header (slot 0), when its counts are known, marked not closed as an
// application that stopped without closing the file leaves it. Records of
// chained stores are written as a head and its continuations in the
// following slots. The sample database generator writes both data files with
// it, and the benchmarks their old data files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sampledb {

class DataFileWriter {
 public:
  DataFileWriter(std::string name, uint32_t slotSize);
  ~DataFileWriter();
  DataFileWriter(const DataFileWriter&) = delete;
  DataFileWriter& operator=(const DataFileWriter&) = delete;

  // Opens the existing file, cut to nothing (Open), or the file made anew
  // (Create). False, with a reason, on failure.
  bool Open(std::string* error);
  bool Create(std::string* error);
  // The next slot to fill (slot number next() - 1 afterwards), all zeros;
  // nil with *ok false and a reason on failure.
  uint8_t* Slot(std::string* error, bool* ok);
  // The number of the slot after the last one given out.
  int32_t next() const { return static_cast<int32_t>(slots_ + 1); }
  // Writes what is left and the header: FreeHead, FreeCount, UsedCount (the
  // highest slot), the slot size, the key count and NotClosed 1; then
  // closes the file.
  bool Finish(int32_t freeHead, int32_t freeCount, int32_t keyCount, std::string* error);
  uint32_t slotSize() const { return slot_; }
  uint64_t bytes() const { return (slots_ + 1) * slot_; }
  int64_t slots() const { return static_cast<int64_t>(slots_); }

 private:
  static constexpr size_t kBlock = 8u << 20;
  bool Start(int flags, std::string* error);
  bool Drain(std::string* error);
  bool Fail(std::string* error, const char* what);
  std::string name_;
  uint32_t slot_;
  int fd_ = -1;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  uint64_t slots_ = 0;
};

// Writes record (length bytes) as a head and its continuations in the next
// slots of out, sections of out's slot size. False, with a reason, on
// failure.
bool PutChain(DataFileWriter& out, const uint8_t* record, uint32_t length, std::string* error);

}  // namespace sampledb
