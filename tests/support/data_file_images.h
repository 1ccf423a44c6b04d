// Images of data files for tests, written byte by byte from the data file
// format (never through the code under test): the header slot, text fields
// of records, files of fixed slots, and files of chained records, slot by
// slot:
//
//   data file      slot 0: FreeHead(4) FreeCount(4) UsedCount(4)
//                  record length(4) key count(4) NotClosed(1), zeros to the
//                  slot's end; slot n at n * slot length
//   free slot      next free slot (4, -1 at the end), the rest as it was
//   head section   data(S-6) count(2) next(4)
//   continuation   1, data(S-7) count(2) next(4)
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "tests/support/files.h"

namespace test_support {

// Offsets of the header's fields in slot 0.
constexpr size_t kFreeHeadAt = 0;
constexpr size_t kFreeCountAt = 4;
constexpr size_t kUsedCountAt = 8;
constexpr size_t kRecordLengthAt = 12;
constexpr size_t kKeyCountAt = 16;
constexpr size_t kNotClosedAt = 20;

// The header's fields; the defaults are those of an empty customer store.
struct DataHeader {
  int32_t freeHead = -1;
  int32_t freeCount = 0;
  int32_t usedCount = 0;
  uint32_t slotSize = 297;
  int32_t keyCount = 4;
  uint8_t notClosed = 0;
};
// The 21 header bytes written at the start of image (which holds them).
void PutHeader(Bytes& image, const DataHeader& h);
// Slot 0 of a data file: the 21-byte header, zeros to the slot's end.
Bytes HeaderSlot(const DataHeader& h);

// A text field of exactly width characters, blank-padded (a longer text is
// cut to width).
Bytes Field(std::string_view text, size_t width);
// Field(text, width) written into record from at on.
void PutField(Bytes& record, size_t at, std::string_view text, size_t width);

// A data file of fixed slots: the header slot and the given slots after it.
// usedCount becomes the number of slots unless setUsed is false.
Bytes DataFile(DataHeader h, const std::vector<Bytes>& slots, bool setUsed = true);

// Section images of s bytes, zeros where nothing is put: a head (data from
// 0, at most s - 6 bytes of it) and a continuation (marker 1, data from 1, at
// most s - 7 bytes), each with the count and next fields given; and a freed
// slot (its free-chain link, fill after it).
Bytes HeadSection(uint32_t s, const Bytes& data, uint32_t count, int32_t next);
Bytes ContinuationSection(uint32_t s, const Bytes& data, uint32_t count, int32_t next);
Bytes FreedSlot(uint32_t s, int32_t link, uint8_t fill);

// A data file of chained records (sections of s bytes), slot by slot.
class ChainedFile {
 public:
  explicit ChainedFile(uint32_t s = 512) : s_(s) {}
  // Stores record as a head at at[0] and continuations at at[1..], each
  // full except the last, linked in that order.
  void PutRecord(const Bytes& record, const std::vector<int32_t>& at);
  // Raw section images.
  void PutHead(int32_t n, const Bytes& data, uint32_t count, int32_t next);
  void PutContinuation(int32_t n, const Bytes& data, uint32_t count, int32_t next);
  void PutFree(int32_t n, int32_t link, uint8_t fill = 0x55);
  void PutSlot(int32_t n, const Bytes& image);
  // The slots a record of recordSize bytes fills, one per section, from
  // *next on; *next moves past them.
  std::vector<int32_t> NextSlots(size_t recordSize, int32_t* next) const;
  // Header (usedCount = the highest slot unless setUsed is false; the slot
  // size always s) and every slot up to the highest; slots never put are
  // freed ones linked to -1.
  Bytes Build(DataHeader h = DefaultHeader(), bool setUsed = true) const;
  // The header of an activity store: 512-byte slots, two keys.
  static DataHeader DefaultHeader();
  uint32_t s() const { return s_; }

 private:
  uint32_t s_;
  std::map<int32_t, Bytes> slots_;
};

}  // namespace test_support
