// Fuzz target: the raw scan of a damaged data file of chained records, as
// the activity rebuild makes it: each record measured, then read into a
// heap buffer of exactly the measured length, an unreadable one skipped.
// The section buffer is exactly one section long, so that the sanitizer
// sees a section read past it; every record read must be the one that a
// reference reading of the file's bytes finds (chain_reference.h).
// Input pieces (fuzz_input.h): the scan's parameters, the data file.
//   parameters  offset 0, 2 bytes: the section length S (0: 512)
//               offset 2, 2 bytes: the most continuation sections (0: 2048)
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "appdb/heap_buffer.h"
#include "engine/dos_file.h"
#include "engine/status.h"
#include "fuzz/chain_reference.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_session.h"
#include "platform/heap.h"
#include "varrec/chained_scan.h"
#include "varrec/section_buffer.h"

namespace {

constexpr uint16_t kDefaultSection = 512;
constexpr int kDefaultMost = 2048;
constexpr const char* kFileName = "FZ._SA";
// The scan refuses a record longer than 65520 bytes and a head that holds
// less than the record's 4-byte status field.
constexpr fuzz::ChainRules kScanRules{false, 4};

uint16_t Param16(fuzz::Piece p, size_t at, uint16_t otherwise) {
  if (p.size() < at + 2) return otherwise;
  const uint16_t v = static_cast<uint16_t>(p[at] | p[at + 1] << 8);
  return v == 0 ? otherwise : v;
}

void Scan(engine::DosFile& file, fuzz::Piece bytes, uint16_t s, int most) {
  engine::RecRef position = 0;
  for (;;) {
    const engine::RecRef before = position;
    uint16_t length = 0;
    varrec::ScanChainedRecord(file, s, &position, true, nullptr, &length, most);
    if (!engine::EngineOk) {
      if (position <= before) return;  // a failure of the scan itself
      continue;                        // an unreadable record: go on after it
    }
    if (length == 0) return;
    appdb::HeapBuffer record;
    if (!record.Take(length)) return;
    uint16_t read = 0;
    varrec::ScanChainedRecord(file, s, &position, false, record.data(), &read, most);
    if (!engine::EngineOk || position <= before) return;
    fuzz::ExpectReferenceChain(bytes, s, position, read, kScanRules, "the raw scan");
    fuzz::ExpectReferenceChain(bytes, s, position, length, kScanRules, "the raw scan's measure");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::FuzzInput input = fuzz::SplitInput(data, size, 2);
  const fuzz::ScratchDirectory scratch;
  fuzz::WriteFile(kFileName, input.pieces[1]);
  fuzz::StartEngine();
  const uint16_t s = Param16(input.pieces[0], 0, kDefaultSection);
  const int most = Param16(input.pieces[0], 2, kDefaultMost);

  const uint32_t heap = platform::MemAvail();
  if (varrec::AllocSectionBuffer(s)) {
    engine::DosFile file = engine::MakeDosFile(kFileName);
    engine::ResetStatus();
    engine::DosOpen(file, false, true);
    if (engine::EngineOk) {
      Scan(file, input.pieces[1], s, most);
      engine::DosClose(file);
    }
    varrec::FreeSectionBuffer();
  }
  fuzz::ExpectHeapBack(heap, "the raw scan");
  return 0;
}
