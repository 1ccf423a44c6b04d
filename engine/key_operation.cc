// The start and the end that insertion and deletion of a key share, and
// their public call (key_operation.h).
#include "engine/key_operation.h"

#include <string>

#include "engine/btree.h"
#include "engine/guards.h"
#include "engine/journal.h"
#include "engine/page_pool.h"
#include "engine/status.h"
#include "engine/stores.h"

namespace engine {

bool BeginKeyChange(KeyOperation& w, bool imageHeaderNow) {
  inner::MarkModified(w.store);
  if (!EngineOk) return false;
  if (w.store->JournalMode) {
    // Taken before the tree changes. An insertion leaves it unwritten for now, so that the first
    // page it takes can log it together with the free-chain link.
    inner::MakeHeaderImage(w.store, w.keyNumber, w.headerImage);
    if (imageHeaderNow && !ImageKeyHeader(w)) return false;
  }
  w.kd->PositionValid = false;
  return true;
}

bool EndKeyChange(KeyOperation& w, int countChange) {
  RecordStore* store = w.store;
  KeyDescriptor* kd = w.kd;
  if (store->JournalMode) {
    // An insertion that took no new page reaches this point with its header still unimaged, and
    // the entry count below is about to change it.
    if (!ImageKeyHeader(w)) return w.done;
    FlushJournal(store);
    if (!EngineOk) return w.done;
    ClearImagedFlags();
  }
  if (w.done) {
    // Follows the journal flush, so a failure up to there leaves the count as it was.
    kd->EntryCount += countChange;
    kd->HeaderDirty = true;
  }
  if (store->JournalMode) {
    inner::FlushStoreIndex(store, false);
    if (EngineOk) inner::FlushIndexFile(store);
  }
  return w.done;
}

void RunKeyChange(RecordStore* store, int keyNumber, RecRef recRef, std::string_view key,
                  const KeyChange& change) {
  // The cut comes before the length check: with a KeyLength of 40, a key of 50 characters passes
  // as its first 40.
  const std::string truncated(key.substr(0, kMaxKeyLength));
  if (EntryGuard(store, keyNumber)) {
    if (change.lengthChecked && truncated.size() > store->Keys[keyNumber]->KeyLength) {
      Fail(kKeyTooLong);
    } else {
      uint8_t searchKey[kKeyBytes];
      inner::MakeSearchKey(truncated, searchKey);
      const bool done = change.worker(store, keyNumber, recRef, searchKey);
      if (store->JournalMode) {
        FinishJournal(store, change.rolledBackCode);
        ClearImagedFlags();
      }
      // A failure already reported takes precedence over notDoneCode.
      if (EngineOk && !done) Fail(change.notDoneCode);
    }
  }
  ExitGuard(store);
}

}  // namespace engine
