// Program-wide engine state of the outer shell and the entry and exit guards
// that run around every public operation.
#pragma once

#include <cstdint>

#include "engine/record_store.h"

namespace engine {

extern bool EngineReady;
extern bool CallInProgress;
extern bool PoolInEms;
// EMSHeap context slots (1..8); 0 = none.
extern uint8_t EngineEmsContext;
extern uint8_t CallerEmsContext;

constexpr int kNoKeyNumber = -1;

// REQUIRES: store is a handle, nil, or kNoStore. Returns EngineOk.
bool EntryGuard(RecordStore* store, int keyNumber = kNoKeyNumber);
void ExitGuard(RecordStore* store);

// The engine's unit start: fills the platform-call table, installs the
// critical-error trap and joins the engine exit step to the exit chain.
// Programs call it once at start; tests may call it again (it is idempotent).
void EngineUnitStart();

}  // namespace engine
