// Key search: the exact search that leaves the search path (LocateKey),
// stepping to the next entry (StepKey) and the public LookupKey and
// StepToNextKey.
//
// The search path of a key lives in its KeyDescriptor: Path[1..Depth] are
// the pages from the root down, each with the slot of the item whose child
// the descent followed (0 = the leftmost child); the current position is
// the item in the slot of the deepest entry, Depth 0 = before the first.
#include <string>

#include "engine/btree.h"
#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/page_check.h"
#include "engine/status.h"

namespace engine {

namespace {

// The codes of the key operations: LookupKey reports all of them as 10200.
constexpr int16_t kFirstKeyCode = kKeyNotFound;
constexpr int16_t kLastKeyCode = 10299;

}  // namespace

namespace inner {

void LocateKey(RecordStore* store, int keyNumber, RecRef* recRef, const uint8_t* key) {
  KeyDescriptor* kd = store->Keys[keyNumber];
  kd->PositionValid = false;
  kd->Depth = 0;
  bool found = false;
  int32_t page = kd->RootPage;
  while (page != 0 && !found) {
    if (kd->Depth == kMaxDepth) {
      // A tree deeper than the path can hold is damaged (or cyclic).
      Fail(kDamagedIndex);
      return;
    }
    kd->Depth = static_cast<int8_t>(kd->Depth + 1);
    PathEntry& level = kd->Path[kd->Depth];
    level.page = page;
    const uint8_t* buffer = FetchIndexPage(store, page, keyNumber);
    if (buffer == nullptr) return;
    const PageSearch s = SearchPage(buffer, key, *recRef, kd->AllowDuplicates);
    int slot;
    if (s.found) {
      *recRef = ItemRef(Item(buffer, s.mid));
      slot = s.mid;
      found = true;
    } else {
      slot = s.hi;
      page = ChildOf(buffer, s.hi);
    }
    level.slot = static_cast<int8_t>(slot);
  }
  if (!found) {
    while (kd->Depth > 0 && kd->Path[kd->Depth].slot == 0) {
      kd->Depth = static_cast<int8_t>(kd->Depth - 1);
    }
  }
  kd->PositionValid = true;
  EngineOk = found;
}

void StepKey(RecordStore* store, int keyNumber, RecRef* recRef, std::string* key) {
  KeyDescriptor* kd = store->Keys[keyNumber];
  if (!kd->PositionValid) {
    if (!kd->RepositionAllowed) {
      Fail(kNoKeyPosition);
      return;
    }
    uint8_t searchKey[kKeyBytes];
    MakeSearchKey(*key, searchKey);
    LocateKey(store, keyNumber, recRef, searchKey);
    if (EngineError != 0) return;
    ResetStatus();
  }
  kd->PositionValid = false;

  // The page after the current position: the child right of the current
  // entry, or the root before the first entry.
  int32_t next;
  const uint8_t* buffer = nullptr;
  if (kd->Depth == 0) {
    next = kd->RootPage;
  } else {
    const PathEntry& here = kd->Path[kd->Depth];
    buffer = FetchIndexPage(store, here.page, keyNumber);
    if (buffer == nullptr) return;
    if (here.slot > ItemCount(buffer)) {
      Fail(kDamagedIndex);
      return;
    }
    next = ChildOf(buffer, here.slot);
  }
  // Down to the smallest entry of that subtree.
  while (next != 0) {
    if (kd->Depth == kMaxDepth) {
      Fail(kDamagedIndex);
      return;
    }
    kd->Depth = static_cast<int8_t>(kd->Depth + 1);
    kd->Path[kd->Depth].page = next;
    kd->Path[kd->Depth].slot = 0;
    buffer = FetchIndexPage(store, next, keyNumber);
    if (buffer == nullptr) return;
    next = LeftChild(buffer);
  }
  if (kd->Depth > 0) {
    // Climb out of exhausted pages.
    while (kd->Depth > 1 && kd->Path[kd->Depth].slot >= ItemCount(buffer)) {
      kd->Depth = static_cast<int8_t>(kd->Depth - 1);
      buffer = FetchIndexPage(store, kd->Path[kd->Depth].page, keyNumber);
      if (buffer == nullptr) return;
    }
    PathEntry& here = kd->Path[kd->Depth];
    if (here.slot < ItemCount(buffer)) {
      here.slot = static_cast<int8_t>(here.slot + 1);
      const uint8_t* item = Item(buffer, here.slot);
      *key = KeyText(ItemKey(item));
      *recRef = ItemRef(item);
    } else {
      kd->Depth = 0;  // past the end of the index
    }
  }
  if (kd->Depth > 0) {
    EngineOk = true;
  } else {
    Fail(kNoNextKey);
  }
  kd->PositionValid = true;
}

}  // namespace inner

void LookupKey(RecordStore* store, int keyNumber, RecRef* recRef, std::string_view key) {
  const std::string truncated(key.substr(0, kMaxKeyLength));
  if (EntryGuard(store, keyNumber)) {
    const KeyDescriptor* kd = store->Keys[keyNumber];
    uint8_t searchKey[kKeyBytes];
    inner::MakeSearchKey(truncated, searchKey);
    *recRef = 0;
    inner::LocateKey(store, keyNumber, recRef, searchKey);
    if (!EngineOk && EngineError == 0 && kd->AllowDuplicates) {
      // No entry has reference 0: the first one of the key string, if any,
      // is the entry after the position the search left.
      ResetStatus();
      std::string stepped = truncated;
      inner::StepKey(store, keyNumber, recRef, &stepped);
      if (EngineOk && stepped != truncated) EngineOk = false;
    }
    if (!EngineOk && (EngineError == 0 || (EngineError >= kFirstKeyCode && EngineError <= kLastKeyCode))) {
      EngineError = kKeyNotFound;
    }
  }
  ExitGuard(store);
}

void StepToNextKey(RecordStore* store, int keyNumber, RecRef* recRef, std::string* key) {
  if (EntryGuard(store, keyNumber)) inner::StepKey(store, keyNumber, recRef, key);
  ExitGuard(store);
}

}  // namespace engine
