// The NotClosed byte of a store that a rebuild is making (see
// unfinished_store.h).
#include "rekey/unfinished_store.h"

#include "engine/dos_file.h"
#include "engine/guards.h"
#include "engine/status.h"
#include "engine/stores.h"
#include "platform/exit_chain.h"
#include "rekey/rebuild_chained.h"
#include "rekey/rebuild_store.h"

namespace rekey {
namespace {

// The rebuild exit step's place in the exit chain.
platform::ExitStep SavedExitStep = nullptr;
bool ExitStepJoined = false;

void RebuildExitStep() {
  platform::ExitProc = SavedExitStep;
  ExitStepJoined = false;
  LeaveRebuildsUnfinished();
}

}  // namespace

void MarkStoreUnfinished(engine::RecordStore* store) {
  if (!engine::EntryGuard(store)) {
    engine::ExitGuard(store);
    return;
  }
  store->Modified = false;  // so that MarkModified writes the byte now
  engine::inner::MarkModified(store);
  if (engine::EngineOk) engine::DosFlush(store->DataFile);
  engine::ExitGuard(store);
}

void FlushStoreUnfinished(engine::RecordStore* store) {
  if (!engine::EntryGuard(store)) {
    engine::ExitGuard(store);
    return;
  }
  if (store->KeyCount > 0) engine::inner::FlushStoreIndex(store, false);
  if (engine::EngineOk) {
    store->Keys[0]->HeaderDirty = false;
    engine::inner::WriteHeader(store, 0, kNotClosedSet);
  }
  if (engine::EngineOk) engine::DosFlush(store->DataFile);
  if (engine::EngineOk && store->KeyCount > 0) engine::DosFlush(store->IndexFile);
  if (engine::EngineOk) store->Modified = true;  // the byte on disk is 1
  engine::ExitGuard(store);
}

void LeaveStoreUnfinished(engine::RecordStore** handle) {
  if (*handle == nullptr) return;
  engine::KeptStatus kept;  // the failure's status pair
  engine::RecordStore* store = *handle;
  // A program that ends from inside an engine call (an error of the EMS
  // heap) never finishes that call: it must not keep the store from being
  // let go unfinished (the engine's exit step would close it normally).
  engine::CallInProgress = false;
  if (engine::EntryGuard(store)) {
    engine::inner::WriteNotClosed(store);
    engine::ResetStatus();
    engine::inner::ReleaseStore(handle);
  }
  engine::ExitGuard(engine::kNoStore);
  *handle = nullptr;
}

void MarkDataFileUnfinished(std::string_view dataFileName) {
  engine::KeptStatus kept;  // the failure's status pair
  engine::ResetStatus();
  if (!engine::FileExists(dataFileName)) return;
  engine::DosFile file = engine::MakeDosFile(dataFileName);
  engine::DosOpen(file, false, false);
  if (!engine::EngineOk) return;
  const uint32_t size = engine::DosFileSize(file);
  if (engine::EngineOk && size > engine::inner::kNotClosedAt) {
    const uint8_t set = kNotClosedSet;
    engine::WriteAt(file, engine::inner::kNotClosedAt, 1, &set);
  }
  if (engine::EngineOk) engine::DosFlush(file);
  engine::DosClose(file);
}

void LeaveRebuildsUnfinished() {
  LeaveStoreUnfinished(&RebuildTarget);
  LeaveStoreUnfinished(&ChainedRebuildTarget);
}

void JoinRebuildExitStep() {
  if (ExitStepJoined) return;
  SavedExitStep = platform::ExitProc;
  platform::ExitProc = &RebuildExitStep;
  ExitStepJoined = true;
}

}  // namespace rekey
