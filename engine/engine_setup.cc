// The engine's unit start and exit step, engine set-up and shutdown, and the
// two operations of the multi-user mode this system does not have.
#include "ems/ems_heap.h"
#include "engine/dos_file.h"
#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/page_pool.h"
#include "engine/status.h"
#include "engine/stores.h"
#include "platform/dos_calls.h"
#include "platform/exit_chain.h"

#include <algorithm>
#include <vector>

namespace engine {

namespace {

constexpr uint8_t kCriticalErrorVector = 0x24;
constexpr uint16_t kDosVersionWithCommit = 798;  // 3.30
constexpr uint8_t kNoContext = 0;
constexpr uint8_t kContextError = 255;

// The unit's program-wide state: the handler and exit step it replaced.
platform::InterruptVector SavedCriticalVector;
platform::ExitStep SavedExitStep = nullptr;
bool TrapInstalled = false;
bool ExitStepJoined = false;

void RestoreIfSaved(uint8_t slot) {
  if (slot != kNoContext && slot != kContextError) ems::RestoreContext(slot);
}

// After an abnormal end the EMS heap has already been stopped when this step
// runs: the pages of EMS buffers are gone. A store that had such a page dirty
// is let go without writing anything, with its NotClosed byte set, so that
// its next open reports 10010 and it is rebuilt; clean EMS buffers are
// simply forgotten. The other stores are closed as usual.
void AbandonLostEmsPages() {
  std::vector<RecordStore*> damaged;
  PageDescriptor* d = HeadDescriptor();
  for (uint16_t i = 0; d != nullptr && i < Pool.pageCount; ++i) {
    if (d->inEms && d->owner != 0) {
      RecordStore* store = platform::FarAs<RecordStore>(d->owner);
      if (d->dirty && std::find(damaged.begin(), damaged.end(), store) == damaged.end()) {
        damaged.push_back(store);
      }
      UnindexHeldPage(d);
      d->owner = 0;
      d->dirty = 0;
      d->imaged = 0;
    }
    d = platform::FarAs<PageDescriptor>(d->next);
  }
  for (RecordStore* store : damaged) {
    if (!inner::IsRegistered(store)) continue;
    if (!store->ReadOnly) inner::WriteNotClosed(store);
    inner::ReleaseStore(&store);
    ResetStatus();
  }
}

void EngineExitStep() {
  platform::ExitProc = SavedExitStep;
  ExitStepJoined = false;
  if (EngineReady) {
    if (PoolInEms && !ems::EMSHeapPresent()) AbandonLostEmsPages();
    inner::CloseAllStores();
    ResetStatus();
  }
  if (TrapInstalled) {
    platform::DosCalls.setVector(kCriticalErrorVector, SavedCriticalVector);
    TrapInstalled = false;
  }
}

}  // namespace

void EngineUnitStart() {
  // The platform-call table is filled with the host's services when the
  // program starts; the engine's services all go through it.
  if (!TrapInstalled) {
    SavedCriticalVector = platform::DosCalls.getVector(kCriticalErrorVector);
    platform::InterruptVector trap;
    trap.critical = &CriticalErrorTrap;
    platform::DosCalls.setVector(kCriticalErrorVector, trap);
    TrapInstalled = true;
  }
  if (!ExitStepJoined) {
    EngineReady = false;
    SavedExitStep = platform::ExitProc;
    platform::ExitProc = &EngineExitStep;
    ExitStepJoined = true;
  }
}

uint8_t PassOnCriticalError(uint16_t errorInfo) {
  if (SavedCriticalVector.critical != nullptr) return SavedCriticalVector.critical(errorInfo);
  return platform::kInt24Fail;
}

uint32_t EngineSetUp(bool /*networkOption: no multi-user mode*/, uint32_t heapBytes,
                     uint16_t emsPages) {
  if (EngineReady) {
    Fail(kSetUpTwice);
    return 0;
  }
  ResetStatus();
  CallInProgress = false;
  inner::ClearStoreList();
  CallerEmsContext = kNoContext;
  UseCommit = platform::DosCalls.version() >= kDosVersionWithCommit;

  if (!ems::EMSHeapPresent()) emsPages = 0;
  uint8_t callerContext = kNoContext;
  if (emsPages > 0) callerContext = ems::SaveContext();

  const uint32_t result = AllocatePagePool(heapBytes, emsPages);
  if (!EngineOk) {
    RestoreIfSaved(callerContext);
    return result;
  }
  PoolInEms = Pool.usesEms;
  if (PoolInEms) EngineEmsContext = ems::SaveContext();
  RestoreIfSaved(callerContext);
  CallerEmsContext = kNoContext;
  EngineReady = true;
  return result;
}

void EngineShutDown() {
  ResetStatus();
  if (!EngineReady) {
    Fail(kNotSetUp);
    return;
  }
  inner::CloseAllStores();
  if (!EngineOk) {
    // The closes may have switched to the engine's mapping, as in a call.
    if (PoolInEms) SwitchToCallerMapping();
    return;
  }
  uint8_t callerContext = kNoContext;
  if (PoolInEms) {
    if (CallerEmsContext != kNoContext) {
      // Closing the stores already switched to the engine's mapping.
      callerContext = CallerEmsContext;
      CallerEmsContext = kNoContext;
    } else {
      callerContext = ems::SaveContext();
      RestoreIfSaved(EngineEmsContext);
    }
    EngineEmsContext = kNoContext;
  }
  EngineReady = false;
  ReleasePagePool();
  if (PoolInEms) RestoreIfSaved(callerContext);
  PoolInEms = false;
}

bool SharedModeQuery(RecordStore* store) {
  EntryGuard(store);
  ExitGuard(store);
  return false;
}

void ReleaseLocks() {
  EntryGuard(kNoStore);
  ExitGuard(kNoStore);
}

}  // namespace engine
