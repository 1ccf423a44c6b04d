// The walk of a damaged record store (store_walk.h).
#include "fuzz/store_walk.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/status.h"
#include "engine/tree_check.h"
#include "fuzz/fuzz_session.h"
#include "platform/heap.h"

namespace fuzz {
namespace {

// Bounds that keep one input quick; a damaged file may claim far more.
constexpr int32_t kMostRecords = 4096;
constexpr size_t kMostLookups = 256;
constexpr int32_t kMostSteps = 4096;

void ReadEveryRecord(engine::RecordStore* store, uint64_t dataBytes) {
  const engine::KeyDescriptor& data = *store->Keys[0];
  // A slot that begins beyond the file cannot be read: no buffer for it.
  if (data.SlotSize == 0 || data.SlotSize > dataBytes) return;
  const int64_t inFile = static_cast<int64_t>(dataBytes / data.SlotSize);
  const int32_t last = static_cast<int32_t>(
      std::min<int64_t>({data.UsedCount, inFile + 1, kMostRecords}));
  std::vector<uint8_t> record(data.SlotSize);
  for (engine::RecRef r = 1; r <= last; ++r) {
    engine::ReadRecord(store, r, record.data(), false);
  }
  engine::RecordCount(store);
}

// From before the first entry, StepKey goes through the tree in key order.
void StepThroughKey(engine::RecordStore* store, int k) {
  engine::KeyDescriptor* kd = store->Keys[k];
  engine::ResetStatus();
  kd->Depth = 0;
  kd->PositionValid = true;
  std::string key;
  engine::RecRef ref = 0;
  for (int32_t step = 0; step < kMostSteps; ++step) {
    engine::StepToNextKey(store, k, &ref, &key);
    if (!engine::EngineOk) break;
  }
  engine::ResetStatus();
}

void WalkKey(engine::RecordStore* store, int k) {
  engine::CheckTree(store, k);
  std::string error;
  const std::vector<engine::TreeEntry> entries = engine::ListEntries(store, k, &error);
  for (size_t i = 0; i < entries.size() && i < kMostLookups; ++i) {
    engine::RecRef ref = 0;
    engine::LookupKey(store, k, &ref, entries[i].key);
  }
  engine::RecRef ref = 0;
  engine::LookupKey(store, k, &ref, "");
  engine::LookupKey(store, k, &ref, std::string(40, '\xFF'));
  StepThroughKey(store, k);
}

// Changes of a store that may be damaged; each may fail.
void ChangeStore(engine::RecordStore* store) {
  const engine::KeyDescriptor& data = *store->Keys[0];
  if (data.SlotSize <= 1u << 16) {
    std::vector<uint8_t> record(data.SlotSize, 0);
    engine::RecRef added = 0;
    engine::InsertRecord(store, &added, record.data());
    if (engine::EngineOk) engine::RemoveRecord(store, added);
  }
  engine::RemoveRecord(store, 1);
  for (int k = 1; k <= store->KeyCount; ++k) {
    engine::InsertKey(store, k, 1, "FUZZ");
    engine::RemoveKey(store, k, 1, "FUZZ");
    std::string error;
    const std::vector<engine::TreeEntry> entries = engine::ListEntries(store, k, &error);
    if (!entries.empty()) engine::RemoveKey(store, k, entries.front().ref, entries.front().key);
  }
  engine::FlushStore(store);
}

}  // namespace

void OpenWalkAndClose(uint8_t options, uint64_t dataBytes) {
  StartEngine((options & kOptionEmsPool) != 0 ? PoolPlace::kEms : PoolPlace::kConventional);
  const uint32_t heap = platform::MemAvail();
  const bool readOnly = (options & kOptionReadOnly) != 0;
  engine::RecordStore* store = nullptr;
  engine::OpenStore(&store, kStoreName, readOnly, false, (options & kOptionJournal) != 0,
                    false);
  if (engine::EngineOk) {
    ReadEveryRecord(store, dataBytes);
    for (int k = 1; k <= store->KeyCount; ++k) WalkKey(store, k);
    if ((options & kOptionChange) != 0 && !readOnly) ChangeStore(store);
    engine::CloseStore(&store);
    // A close that failed keeps the store open; the engine lets it go at
    // the end of everything.
    if (store != nullptr) engine::CloseAllStores();
  }
  ExpectHeapBack(heap, "opening, walking and closing a store");
}

}  // namespace fuzz
