// The raw scan of a data file holding chained records (chained_scan.h;
// section layout in section_layout.h). It reads only the first 4 bytes of
// each slot until it meets a head, then whole sections along the chain.
#include "varrec/chained_scan.h"

#include <cstring>

#include "engine/status.h"
#include "varrec/chain_read.h"
#include "varrec/section_buffer.h"
#include "varrec/section_checks.h"
#include "varrec/section_layout.h"

namespace varrec {
namespace {

// The DOS seek takes 32-bit offsets: a slot that would end beyond them
// cannot be in the file.
constexpr uint64_t kLargestOffset = 0xFFFFFFFFu;

bool StatusFieldIsZero(const uint8_t* slot) {
  for (uint32_t i = 0; i < kStatusFieldSize; ++i) {
    if (slot[i] != 0) return false;
  }
  return true;
}

// Finds the next live head after slot p. Returns it, or 0 with the status
// ok when the file ends first, or 0 with the failure of a read.
engine::RecRef FindHead(engine::DosFile& file, uint32_t s, engine::RecRef p) {
  // Slot 0 is the header and never a section.
  if (p < 0) p = 0;
  for (;;) {
    if (static_cast<uint64_t>(p) + 1 > kLargestOffset / s) return 0;
    ++p;
    engine::ReadAt(file, SlotOffset(p, s), kStatusFieldSize, SectionBuffer);
    if (!engine::EngineOk) {
      if (engine::EngineError == engine::kShortRead) engine::ResetStatus();
      return 0;
    }
    if (StatusFieldIsZero(SectionBuffer)) return p;
  }
}

// Reads (or, lengthOnly, measures) the record whose head is p; the total in
// *total. Returns false with the status set when the chain cannot be read.
bool ReadChain(engine::DosFile& file, uint32_t s, engine::RecRef p, bool lengthOnly,
               uint8_t* destination, uint32_t* total, int most) {
  const auto read = [&file, s](uint32_t offset, uint8_t* section) {
    engine::ReadAt(file, offset, s, section);
    return engine::EngineOk ? ChainRead::kRead : ChainRead::kReadFailed;
  };
  switch (ReadChainSections(read, s, p, lengthOnly, destination, total, most, SectionBuffer)) {
    case ChainRead::kRead: return true;
    case ChainRead::kLayout: engine::Fail(engine::kVarRecordLayout); return false;
    case ChainRead::kPastEnd: engine::Fail(engine::kShortRead); return false;
    case ChainRead::kReadFailed: return false;  // the read's own status
  }
  return false;
}

}  // namespace

void ScanChainedRecord(engine::DosFile& file, uint16_t s, engine::RecRef* position,
                       bool lengthOnly, uint8_t* destination, uint16_t* length,
                       int most) {
  engine::ResetStatus();
  *length = 0;
  if (!SectionFitsBuffer(s)) return;

  const engine::RecRef p = FindHead(file, s, *position);
  if (p == 0) return;  // no more records, or a failed read

  uint32_t total = 0;
  if (!ReadChain(file, s, p, lengthOnly, destination, &total, most)) {
    // A caller that skips the unreadable record goes on with the next slot.
    *position = p;
    return;
  }
  *length = static_cast<uint16_t>(total);
  if (!lengthOnly) *position = p;
}

}  // namespace varrec
