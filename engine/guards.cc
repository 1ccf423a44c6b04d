// The outer shell's program-wide state, the entry and exit guards that run
// around every public engine operation, and the switches between the
// caller's and the engine's EMS mapping.
#include "engine/guards.h"

#include "ems/ems_heap.h"
#include "engine/engine_state.h"
#include "engine/status.h"
#include "platform/poison.h"

namespace engine {

bool EngineReady = false;
bool CallInProgress = false;
bool PoolInEms = false;
uint8_t EngineEmsContext = 0;
uint8_t CallerEmsContext = 0;

namespace {

constexpr uint8_t kNoContext = 0;
constexpr uint8_t kContextError = 255;  // SaveContext found no slot

// The last entry guard refused its call with 10445 or 10446: the exit guard
// that follows it changes nothing.
bool EntryRefused = false;

// The tag of a handle that may have been closed: its memory is then given
// back, and the tag close cleared is read from there on purpose.
uint32_t HandleTag(const RecordStore* store) {
  uint32_t tag = 0;
  platform::ReadUnchecked(&store->StoreTag, &tag, sizeof tag);
  return tag;
}

}  // namespace

void state_parts::ResetGuards() {
  EngineReady = false;
  CallInProgress = false;
  PoolInEms = false;
  EngineEmsContext = kNoContext;
  CallerEmsContext = kNoContext;
  EntryRefused = false;
}

bool EntryGuard(RecordStore* store, int keyNumber) {
  ResetStatus();
  if (!EngineReady) {
    Fail(kNotSetUp);
  } else if (CallInProgress) {
    Fail(kCallInProgress);
  } else if (store == nullptr) {
    Fail(kInvalidStore);
  } else if (store != kNoStore) {
    if (HandleTag(store) != kOpenStoreTag) {
      Fail(kInvalidStore);
    } else if (keyNumber != kNoKeyNumber &&
               (keyNumber < 1 || keyNumber > store->KeyCount)) {
      Fail(kBadKeyNumber);
    }
  }
  EntryRefused = !EngineOk && (EngineError == kInvalidStore || EngineError == kCallInProgress);
  if (PoolInEms && EngineOk) CallInProgress = true;
  return EngineOk;
}

void ExitGuard(RecordStore* store) {
  if (!EngineReady) return;
  if (EntryRefused) {
    EntryRefused = false;  // the call around a refused one still ends
    return;
  }
  if (PoolInEms) SwitchToCallerMapping();
  CallInProgress = false;
  if (store != kNoStore && store != nullptr && EngineError == kDosFailure && store->ReadOnly) {
    EngineError = kReadOnlyDosError;
  }
}

void SwitchToEngineMapping() {
  if (CallerEmsContext != kNoContext) return;
  const uint8_t caller = ems::SaveContext();
  if (caller != kContextError) CallerEmsContext = caller;
  if (EngineEmsContext != kNoContext) {
    ems::RestoreContext(EngineEmsContext);
    EngineEmsContext = kNoContext;  // the restore gave the slot back
  }
}

void SwitchToCallerMapping() {
  if (CallerEmsContext == kNoContext) return;
  const uint8_t engine = ems::SaveContext();
  EngineEmsContext = engine != kContextError ? engine : kNoContext;
  ems::RestoreContext(CallerEmsContext);
  CallerEmsContext = kNoContext;
}

}  // namespace engine
