// The variable-record layer's program-wide state as one whole:
// ResetVarRecState puts it back to its start values, as a fresh process has
// them (the tests run many runs' worth of work in one process).
#pragma once

namespace varrec {

// No section buffer (its memory is the heap's, reset by the platform layer).
void ResetVarRecState();

}  // namespace varrec
