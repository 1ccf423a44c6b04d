// The start and the end that insertion and deletion of a key share, and the
// end of their public calls (key_operation.h).
#include "engine/key_operation.h"

#include "engine/journal.h"
#include "engine/page_pool.h"
#include "engine/status.h"
#include "engine/stores.h"

namespace engine {

bool BeginKeyChange(KeyOperation& w, bool imageHeaderNow) {
  inner::MarkModified(w.store);
  if (!EngineOk) return false;
  if (w.store->JournalMode) {
    inner::MakeHeaderImage(w.store, w.keyNumber, w.headerImage);
    if (imageHeaderNow && !ImageKeyHeader(w)) return false;
  }
  w.kd->PositionValid = false;
  return true;
}

void EndKeyChange(KeyOperation& w, int countChange) {
  RecordStore* store = w.store;
  KeyDescriptor* kd = w.kd;
  if (store->JournalMode) {
    if (!ImageKeyHeader(w)) return;
    FlushJournal(store);
    if (!EngineOk) return;
    ClearImagedFlags();
  }
  if (countChange != 0) {
    kd->EntryCount += countChange;
    kd->HeaderDirty = true;
  }
  if (store->JournalMode) {
    inner::FlushStoreIndex(store, false);
    if (!EngineOk) return;
    inner::FlushIndexFile(store);
  }
}

void FinishKeyCall(RecordStore* store, bool done, int16_t rolledBackCode, int16_t notDoneCode) {
  if (store->JournalMode) {
    FinishJournal(store, rolledBackCode);
    ClearImagedFlags();
  }
  if (EngineOk && !done) Fail(notDoneCode);
}

}  // namespace engine
