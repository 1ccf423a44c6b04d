// The EMS layer's program-wide state as one whole: ResetEmsState puts it
// back to its start values, as a fresh process has them (the tests run many
// runs' worth of work in one process).
#pragma once

namespace ems {

// The driver's last status, the heap's hooks, its error exit code and its
// state (not present, no handle, not in the exit chain). Nothing is given
// back to the EMS manager: the platform layer's reset, which follows,
// removes the manager with every handle.
void ResetEmsState();

}  // namespace ems
