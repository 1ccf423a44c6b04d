// The rules by which the raw scan reads the chain of a record whose head it
// found, whatever the file is read through: the rebuild reads its
// set-aside data file through a DOS file (chained_scan.h), the checking
// programs read the same file read-only from the host (appdb/rebuild_scan.h)
// and must find the very records the rebuild would copy.
//
// A chain cannot be read (kLayout, the rebuild's 10415) when its head holds
// fewer bytes than its 4-byte status field or a count larger than its data
// area, a continuation's count passes its data area, the record passes
// 65520 bytes, a section links to itself or comes back over the chain, it has
// most continuation sections or more, or it holds 0 bytes. A link that is
// negative or whose slot would pass 4 GiB, or a section the file does not
// hold in full, is a chain past the end of the file (kPastEnd, 10070).
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/record_store.h"
#include "varrec/chain_visits.h"
#include "varrec/chain_walk.h"
#include "varrec/section_layout.h"

namespace varrec {

enum class ChainRead { kRead, kLayout, kPastEnd, kReadFailed };

// Most continuation sections a record of a scanned file may have, plus one
// (the rebuild's limit).
constexpr int kScanMostContinuations = 2048;

// Reads (or, lengthOnly, measures) the record whose head is slot p of a file
// of s-byte slots into destination, its length in *total. read(offset,
// section) reads the s bytes at offset into section and answers kRead, or
// kPastEnd when the file holds fewer, or kReadFailed (the reader keeps
// what failed). section is a buffer of s bytes.
// REQUIRES: destination has room for kMaxChainedLength bytes unless
// lengthOnly.
template <typename ReadSection>
ChainRead ReadChainSections(ReadSection&& read, uint32_t s, engine::RecRef p, bool lengthOnly,
                            uint8_t* destination, uint32_t* total, int most, uint8_t* section) {
  if (const ChainRead r = read(SlotOffset(p, s), section); r != ChainRead::kRead) return r;
  uint32_t count = SectionCount(section, s);
  // A head carries the record's status field: with fewer bytes, those of the
  // continuation would become the status of a record that is not live.
  if (count < kStatusFieldSize || count > HeadRoom(s) || count > kMaxChainedLength) {
    return ChainRead::kLayout;
  }
  if (!lengthOnly && count != 0) std::memcpy(destination, section, count);
  *total = count;

  ChainVisits visits;
  visits.Pass(p);
  ChainRead fault = ChainRead::kRead;
  int c = 0;  // continuation sections read
  WalkChain(p, SectionNext(section, s),
            [&](engine::RecRef, engine::RecRef at, int index, engine::RecRef* after) {
              if (index > most) return false;  // too many: judged below
              c = index;
              // Invariant: each section of the chain is read once; meeting one again
              // (itself included) means the chain loops.
              if (!visits.Pass(at)) {
                fault = ChainRead::kLayout;
                return false;
              }
              uint32_t offset = 0;
              if (!LinkedSlotOffset(at, s, &offset)) {
                fault = ChainRead::kPastEnd;
                return false;
              }
              if (const ChainRead r = read(offset, section); r != ChainRead::kRead) {
                fault = r;
                return false;
              }
              const uint32_t n = SectionCount(section, s);
              *after = SectionNext(section, s);
              if (n > ContinuationRoom(s) || *total + n > kMaxChainedLength || *after == at) {
                fault = ChainRead::kLayout;
                return false;
              }
              if (!lengthOnly && n != 0) {
                std::memcpy(destination + *total, section + kContinuationDataOffset, n);
              }
              *total += n;
              return true;
            });
  if (fault != ChainRead::kRead) return fault;
  if (c >= most || *total == 0) return ChainRead::kLayout;
  return ChainRead::kRead;
}

}  // namespace varrec
