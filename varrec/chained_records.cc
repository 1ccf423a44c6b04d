// Chained records in a record store: insert, read and remove
// (chained_records.h; section layout in section_layout.h).
#include "varrec/chained_records.h"

#include <algorithm>
#include <cstring>

#include "engine/dos_file.h"
#include "engine/engine.h"
#include "engine/le.h"
#include "engine/status.h"
#include "varrec/chain_visits.h"
#include "varrec/chain_walk.h"
#include "varrec/section_buffer.h"
#include "varrec/section_checks.h"
#include "varrec/section_layout.h"

namespace varrec {
namespace {

// Builds one section of s bytes in the section buffer: the data bytes at
// dataOffset (after the marker in a continuation), the count and the next
// field. The rest of the data area is zero.
void BuildSection(uint32_t s, bool continuation, const uint8_t* data, uint32_t count,
                  engine::RecRef next) {
  std::memset(SectionBuffer, 0, s);
  uint32_t dataOffset = kHeadDataOffset;
  if (continuation) {
    SectionBuffer[0] = kContinuationMarker;
    dataOffset = kContinuationDataOffset;
  }
  if (count != 0) std::memcpy(SectionBuffer + dataOffset, data, count);
  SetSectionCount(SectionBuffer, s, static_cast<uint16_t>(count));
  SetSectionNext(SectionBuffer, s, next);
}

// Puts a tail of r > 0 bytes as continuation sections, the last chunk
// first, each linked to the one put before it. Returns the record number of
// the first chunk's section (put last), 0 on failure.
engine::RecRef PutContinuations(uint32_t s, const uint8_t* tail, uint32_t r,
                                const SectionSink& put) {
  const uint32_t d = ContinuationRoom(s);
  const uint32_t n = (r + d - 1) / d;
  engine::RecRef following = 0;
  for (uint32_t i = n; i-- > 0;) {
    const uint32_t chunk = (i == n - 1) ? r - (n - 1) * d : d;
    BuildSection(s, true, tail + i * d, chunk, following);
    const engine::RecRef number = put(SectionBuffer);
    if (!engine::EngineOk) return 0;
    following = number;
  }
  return following;
}

}  // namespace

engine::RecRef PutChainedRecord(engine::RecordStore* store, const uint8_t* source,
                                uint16_t length, const SectionSink& put) {
  engine::ResetStatus();
  const uint32_t s = StoreSectionSize(store);
  if (!engine::EngineOk || !SectionFitsBuffer(s)) return 0;

  engine::RecRef first = 0;
  uint32_t headBytes = length;
  if (length > HeadRoom(s)) {
    first = PutContinuations(s, source + HeadRoom(s), length - HeadRoom(s), put);
    if (!engine::EngineOk) return 0;
    headBytes = HeadRoom(s);
  }
  BuildSection(s, false, source, headBytes, first);
  const engine::RecRef head = put(SectionBuffer);
  if (!engine::EngineOk) return 0;
  return head;
}

engine::RecRef InsertChainedRecord(engine::RecordStore* store, const uint8_t* source,
                                   uint16_t length) {
  return PutChainedRecord(store, source, length, [store](const uint8_t* section) {
    engine::RecRef number = 0;
    engine::InsertRecord(store, &number, section);
    return number;
  });
}

uint16_t ReadChainedRecord(engine::RecordStore* store, engine::RecRef r,
                           uint8_t* destination) {
  engine::ResetStatus();
  // SharedModeQuery answers false in this system: the read goes on at once.
  const uint32_t s = StoreSectionSize(store);
  if (!engine::EngineOk || !SectionFitsBuffer(s)) return 0;

  uint32_t length = 0;
  uint32_t room = kMaxChainedLength;
  ChainVisits visits;
  // Reads the section of slot `at` after the record's bytes so far; false
  // when the read ends (a fault, or the record is whole).
  const auto take = [&](engine::RecRef at, uint32_t start, engine::RecRef* next) {
    if (room == 0) return false;
    // Invariant: every section of the chain is read once; a second visit
    // means the chain loops.
    if (!visits.Pass(at)) {
      engine::Fail(engine::kVarRecordLayout);
      return false;
    }
    engine::ReadRecord(store, at, SectionBuffer, false);
    if (!engine::EngineOk) return false;
    const uint32_t count = SectionCount(SectionBuffer, s);
    if (count > s - kSectionTrailer - start) {
      engine::Fail(engine::kVarRecordLayout);
      return false;
    }
    const uint32_t k = std::min(count, room);
    if (k != 0) std::memcpy(destination + length, SectionBuffer + start, k);
    length += k;
    room -= k;
    *next = SectionNext(SectionBuffer, s);
    return true;
  };
  engine::RecRef first = 0;
  if (take(r, kHeadDataOffset, &first)) {
    WalkChain(r, first, [&](engine::RecRef, engine::RecRef at, int, engine::RecRef* next) {
      return take(at, kContinuationDataOffset, next);
    });
  }
  if (!engine::EngineOk) return 0;
  return static_cast<uint16_t>(length);
}

void RemoveChainedRecord(engine::RecordStore* store, engine::RecRef r) {
  engine::ResetStatus();
  const uint32_t s = StoreSectionSize(store);
  if (!engine::EngineOk) return;

  ChainVisits visits;
  // Frees the section of slot `at` once its link is read; false when the
  // walk ends there (a fault).
  const auto release = [&](engine::RecRef at, engine::RecRef* next) {
    // A section met again was freed already: freeing it twice would damage
    // the free chain, and the walk would not end.
    if (!visits.Pass(at)) {
      engine::Fail(engine::kVarRecordLayout);
      return false;
    }
    uint8_t field[kSectionNextSize];
    uint32_t offset = 0;
    if (!LinkedSlotOffset(at, s, &offset)) {
      engine::Fail(engine::kShortRead);
      return false;
    }
    engine::ReadRecordBytes(store, at, NextOffset(s), sizeof field, field);
    if (!engine::EngineOk) return false;
    engine::RemoveRecord(store, at);
    if (!engine::EngineOk) return false;
    *next = engine::GetI32(field);
    return true;
  };
  engine::RecRef first = 0;
  if (!release(r, &first)) return;
  WalkChain(r, first, [&](engine::RecRef, engine::RecRef at, int, engine::RecRef* next) {
    return release(at, next);
  });
}

}  // namespace varrec
