// Fuzz target: chained records of a damaged data file opened as a store:
// the record at every slot read with the chained read (heads, and the
// continuations and freed slots that a damaged link may name), and (option
// bit) every head removed with its chain. The section buffer is exactly one
// section long and the record buffer exactly 65520 bytes, both in the heap,
// so that the sanitizer sees a read past either; without removals every
// record read must be the one that a reference reading of the file's bytes
// finds (chain_reference.h).
// Input pieces (fuzz_input.h): the data file, the index file.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "appdb/heap_buffer.h"
#include "engine/engine.h"
#include "engine/status.h"
#include "fuzz/chain_reference.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_session.h"
#include "fuzz/store_walk.h"
#include "platform/heap.h"
#include "varrec/chained_records.h"
#include "varrec/section_buffer.h"
#include "varrec/section_layout.h"

namespace {

constexpr uint8_t kOptionRemove = 0x02;
constexpr int32_t kMostRecords = 4096;
// The store read cuts a longer record to 65520 bytes.
constexpr fuzz::ChainRules kReadRules{true, 0};

void ReadEverySlot(engine::RecordStore* store, fuzz::Piece bytes, bool remove) {
  const uint64_t dataBytes = bytes.size();
  const uint32_t s = store->Keys[0]->SlotSize;
  if (s > dataBytes || s > UINT16_MAX || !varrec::AllocSectionBuffer(static_cast<uint16_t>(s))) {
    return;
  }
  appdb::HeapBuffer record;
  if (record.Take(varrec::kMaxChainedLength)) {
    const int32_t last = static_cast<int32_t>(std::min<int64_t>(
        {store->Keys[0]->UsedCount, static_cast<int64_t>(dataBytes / s) + 1, kMostRecords}));
    for (engine::RecRef r = 1; r <= last; ++r) {
      const uint16_t length = varrec::ReadChainedRecord(store, r, record.data());
      if (!engine::EngineOk) continue;
      if (!remove) {
        // Before any removal the file is still the input's bytes.
        fuzz::ExpectReferenceChain(bytes, s, r, length, kReadRules, "the chained read");
      } else {
        varrec::RemoveChainedRecord(store, r);
      }
    }
    if (remove) {
      const uint32_t length = std::min(3 * s, varrec::kMaxChainedLength);
      varrec::InsertChainedRecord(store, record.data(), static_cast<uint16_t>(length));
    }
    record.Give();
  }
  varrec::FreeSectionBuffer();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::FuzzInput input = fuzz::SplitInput(data, size, 2);
  const fuzz::ScratchDirectory scratch;
  fuzz::WriteFile(fuzz::kDataFileName, input.pieces[0]);
  fuzz::WriteFile(fuzz::kIndexFileName, input.pieces[1]);
  fuzz::StartEngine();
  const uint32_t heap = platform::MemAvail();
  engine::RecordStore* store = nullptr;
  const bool remove = (input.options & kOptionRemove) != 0;
  engine::OpenStore(&store, fuzz::kStoreName, !remove, false, false, false);
  if (engine::EngineOk) {
    ReadEverySlot(store, input.pieces[0], remove);
    engine::CloseStore(&store);
    if (store != nullptr) engine::CloseAllStores();
  }
  fuzz::ExpectHeapBack(heap, "the chained read");
  return 0;
}
