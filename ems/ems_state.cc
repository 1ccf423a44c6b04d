// The EMS layer's one reset (see ems_state.h).
#include "ems/ems_state.h"

#include "ems/ems_driver.h"
#include "ems/ems_heap.h"
#include "ems/ems_heap_state.h"

namespace ems {

void ResetEmsState() {
  LastEmsStatus = 0;
  AllocationFailureHookProc = nullptr;
  ErrorHookProc = nullptr;
  ErrorExitCode = kDefaultErrorExitCode;
  HeapState = EMSHeapState{};
}

}  // namespace ems
