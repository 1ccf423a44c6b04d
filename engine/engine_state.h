// The engine's program-wide state as one whole: ResetEngineState puts it
// back to its start values, as a fresh process has them (the tests run many
// runs' worth of work in one process). Each file-local part is reset by a
// function in the file that holds it (state_parts below), beside its
// definition.
#pragma once

namespace engine {

// Not set up and not started (no trap, not in the exit chain), no call in
// progress, no EMS context, the status pair clean and UseCommit as at start,
// no page pool and no open store. Nothing is closed or given back: what the
// engine held lives in the heap and the files of the platform layer, whose
// reset follows.
void ResetEngineState();

// The parts, each defined in the file that holds its state; only
// ResetEngineState calls them.
namespace state_parts {
void ResetStatusState();  // status.cc
void ResetGuards();       // guards.cc
void ResetUnitStart();    // engine_setup.cc
}  // namespace state_parts

}  // namespace engine
