// The layout of one section of a chained record: one slot of S bytes of a
// data file (S is the data file's record length). A record of L bytes is a
// head holding min(L, S - 6) bytes and, when L > S - 6, ceil(R / (S - 7))
// continuation sections for the remaining R = L - (S - 6) bytes, all full
// except the last. All numbers are little-endian.
//
// Head section (its record number is the record's number):
//
//   offset  width  field
//   0       S - 6  data: the record's first bytes
//   S - 6   2      count: data bytes in this section, at most S - 6
//   S - 4   4      next: record number of the first continuation, 0 = none
//
// Continuation section:
//
//   offset  width  field
//   0       1      marker, always 1
//   1       S - 7  data: the next bytes of the record
//   S - 6   2      count: data bytes in this section, at most S - 7
//   S - 4   4      next: record number of the following continuation, 0 in
//                  the last one
//
// Bytes of the data area after the count are not significant.
//
// Telling sections apart in a slot scan: the first four bytes of a head are
// the record's status field, 0 in a live record; a continuation starts with
// the marker 1 and a freed slot with its free-chain link, which is never 0.
// Slot 0 of a data file is its header and never a section.
#pragma once

#include <cstdint>

#include "engine/dos_file.h"
#include "engine/le.h"
#include "engine/record_store.h"

namespace varrec {

// The longest record the layer reads: one DOS transfer piece.
constexpr uint32_t kMaxChainedLength = engine::kTransferPiece;

constexpr uint8_t kContinuationMarker = 1;
// Bytes at the end of every section: count (2) and next (4).
constexpr uint32_t kSectionCountSize = 2;
constexpr uint32_t kSectionNextSize = 4;
constexpr uint32_t kSectionTrailer = kSectionCountSize + kSectionNextSize;
// A head's data starts at 0, a continuation's after its marker.
constexpr uint32_t kHeadDataOffset = 0;
constexpr uint32_t kContinuationDataOffset = 1;
// Bytes at the start of a slot that tell a live head (all 0) from the rest.
constexpr uint32_t kStatusFieldSize = 4;
// The smallest section that holds a status field, a count and a next field
// and leaves room for data in a continuation: the engine's shortest record.
constexpr uint32_t kMinSectionSize = engine::kMinRecordLength;
static_assert(kMinSectionSize > kSectionTrailer + kContinuationDataOffset);

constexpr uint32_t CountOffset(uint32_t s) { return s - kSectionTrailer; }
constexpr uint32_t NextOffset(uint32_t s) { return s - kSectionNextSize; }
// Data bytes a head / a continuation section can hold.
constexpr uint32_t HeadRoom(uint32_t s) { return s - kSectionTrailer - kHeadDataOffset; }
constexpr uint32_t ContinuationRoom(uint32_t s) {
  return s - kSectionTrailer - kContinuationDataOffset;
}
static_assert(HeadRoom(512) == 506 && ContinuationRoom(512) == 505);

// Accessors on a section image of s bytes.
inline uint16_t SectionCount(const uint8_t* section, uint32_t s) {
  return engine::GetU16(section + CountOffset(s));
}
inline engine::RecRef SectionNext(const uint8_t* section, uint32_t s) {
  return engine::GetI32(section + NextOffset(s));
}
inline void SetSectionCount(uint8_t* section, uint32_t s, uint16_t count) {
  engine::PutU16(section + CountOffset(s), count);
}
inline void SetSectionNext(uint8_t* section, uint32_t s, engine::RecRef next) {
  engine::PutI32(section + NextOffset(s), next);
}

// Byte offset of slot n in a data file of s-byte slots, unsigned 32-bit as
// the DOS seek takes it. REQUIRES: slot n lies below 4 GiB (a slot number
// the program computed; one read from a file goes through
// LinkedSlotOffset).
constexpr uint32_t SlotOffset(engine::RecRef n, uint32_t s) {
  return static_cast<uint32_t>(n) * s;
}

// The offset of slot n for a slot number read from a file (a section's next
// field), checked before it is multiplied: false for a negative number or
// one whose slot would not end below 4 GiB, where every file ends, so that a
// damaged link never wraps round onto another slot. Such a link is a chain
// past the end of the file (10070).
constexpr bool LinkedSlotOffset(engine::RecRef n, uint32_t s, uint32_t* offset) {
  if (n < 0 || (static_cast<uint64_t>(n) + 1) * s > engine::kFileLimit) return false;
  *offset = SlotOffset(n, s);
  return true;
}


}  // namespace varrec
