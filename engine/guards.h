// Program-wide engine state of the outer shell and the entry and exit guards
// that run around every public operation.
#pragma once

#include <cstdint>
#include <limits>

#include "engine/record_store.h"

namespace engine {

extern bool EngineReady;
extern bool CallInProgress;
extern bool PoolInEms;
// EMSHeap context slots (1..8); 0 = none.
extern uint8_t EngineEmsContext;
extern uint8_t CallerEmsContext;

// The operation passes no key number (key numbers are 16-bit, so this value
// is never a caller's key number).
constexpr int kNoKeyNumber = std::numeric_limits<int>::min();

// REQUIRES: store is a handle, nil, or kNoStore. Returns EngineOk.
bool EntryGuard(RecordStore* store, int keyNumber = kNoKeyNumber);
// Leaves everything alone after its own entry guard refused the call with
// 10445 or 10446, whatever the status says by then: a call refused while
// another runs (10446) must not keep the running call from ending, even when
// that call's worker stopped with the refused call's code.
void ExitGuard(RecordStore* store);

// The EMS mapping switches of a call, for a pool in EMS: into the engine's
// own mapping at the first EMS page access (the caller's is kept in
// CallerEmsContext), and back to the caller's at the end of the call (the
// engine's is kept in EngineEmsContext). Each does nothing when the call is
// already on that side.
void SwitchToEngineMapping();
void SwitchToCallerMapping();

// The engine's unit start: fills the platform-call table, installs the
// critical-error trap and joins the engine exit step to the exit chain.
// Programs call it once at start; tests may call it again (it is idempotent).
void EngineUnitStart();

// The critical-error handler that was installed before the engine's trap:
// the trap hands every error but drive-not-ready on to it. Answers its
// action, or fail when there was no handler before.
uint8_t PassOnCriticalError(uint16_t errorInfo);

}  // namespace engine
