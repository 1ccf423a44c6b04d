// A store that a program fills in several steps (a rebuild): its NotClosed
// byte (marking it, the hand-over flush that keeps it, the release after a
// failure that leaves it set, setting it in a data file when no store is
// open) and the held writes of its index file (engine.h). NotClosed
// protocol: store_close.cc.
#include <string_view>

#include "engine/dos_file.h"
#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/status.h"
#include "engine/stores.h"

namespace engine {

void MarkStoreNotClosed(RecordStore* store) {
  if (!EntryGuard(store)) {
    ExitGuard(store);
    return;
  }
  store->Modified = false;  // so that MarkModified writes the byte now
  inner::MarkModified(store);
  if (EngineOk) DosFlush(store->DataFile);
  ExitGuard(store);
}

void FlushStoreNotClosed(RecordStore* store) {
  if (!EntryGuard(store)) {
    ExitGuard(store);
    return;
  }
  if (store->KeyCount > 0) inner::FlushStoreIndex(store, false);
  if (EngineOk) {
    store->Keys[0]->HeaderDirty = false;
    inner::WriteHeader(store, 0, kNotClosedSet);
  }
  if (EngineOk) DosFlush(store->DataFile);
  if (EngineOk && store->KeyCount > 0) DosFlush(store->IndexFile);
  if (EngineOk) store->Modified = true;  // the byte on disk is 1
  ExitGuard(store);
}

void ReleaseStoreNotClosed(RecordStore** handle) {
  if (*handle == nullptr) return;
  KeptStatus failure;
  RecordStore* store = *handle;
  // A program that ends from inside an engine call (an error of the EMS
  // heap) never finishes that call: it must not keep the store from being
  // let go unfinished (the engine's exit step would close it normally).
  CallInProgress = false;
  if (EntryGuard(store)) {
    inner::WriteNotClosed(store);
    ResetStatus();
    inner::ReleaseStore(handle);
  }
  ExitGuard(kNoStore);
  *handle = nullptr;
}

void MarkDataFileNotClosed(std::string_view dataFileName) {
  KeptStatus kept;
  ResetStatus();
  if (NotFound(ExistenceCheck(dataFileName))) return;
  ResetStatus();
  DosFile file = MakeDosFile(dataFileName);
  DosOpen(file, false, false);
  if (!EngineOk) return;
  const uint32_t size = DosFileSize(file);
  if (EngineOk && size > kNotClosedAt) {
    const uint8_t set = kNotClosedSet;
    WriteAt(file, kNotClosedAt, 1, &set);
  }
  if (EngineOk) DosFlush(file);
  DosClose(file);
}

void HoldIndexWrites(RecordStore* store) {
  // Held in units of the index file's page slots.
  if (store->KeyCount > 0) DosHoldWrites(store->IndexFile, inner::IndexFileLayout(store));
}

void StopHoldingIndexWrites(RecordStore* store) {
  if (store->KeyCount > 0) DosStopHoldingWrites(store->IndexFile);
}

}  // namespace engine
