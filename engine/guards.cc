// The outer shell's program-wide state and the entry and exit guards that
// run around every public engine operation.
#include "engine/guards.h"

#include "ems/ems_heap.h"
#include "engine/status.h"

namespace engine {

bool EngineReady = false;
bool CallInProgress = false;
bool PoolInEms = false;
uint8_t EngineEmsContext = 0;
uint8_t CallerEmsContext = 0;

bool EntryGuard(RecordStore* store, int keyNumber) {
  ResetStatus();
  if (!EngineReady) {
    Fail(kNotSetUp);
  } else if (CallInProgress) {
    Fail(kCallInProgress);
  } else if (store == nullptr) {
    Fail(kInvalidStore);
  } else if (store != kNoStore) {
    if (store->StoreTag != kOpenStoreTag) {
      Fail(kInvalidStore);
    } else if (keyNumber != kNoKeyNumber &&
               (keyNumber < 1 || keyNumber > store->KeyCount)) {
      Fail(kBadKeyNumber);
    }
  }
  if (PoolInEms && EngineOk) CallInProgress = true;
  return EngineOk;
}

void ExitGuard(RecordStore* store) {
  if (!EngineReady) return;
  if (!EngineOk && (EngineError == kInvalidStore || EngineError == kCallInProgress)) return;
  if (PoolInEms && CallerEmsContext != 0) {
    // The call switched to the engine's mapping: keep it for the next call
    // and give the caller its own back.
    EngineEmsContext = ems::SaveContext();
    ems::RestoreContext(CallerEmsContext);
    CallerEmsContext = 0;
  }
  CallInProgress = false;
  if (store != kNoStore && store != nullptr && EngineError == kDosFailure && store->ReadOnly) {
    EngineError = kReadOnlyDosError;
  }
}

}  // namespace engine
