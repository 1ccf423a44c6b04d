// The variable-record layer's one reset (see varrec_state.h): its one part
// of program-wide state is the section buffer, whose unit start is the reset.
#include "varrec/varrec_state.h"

#include "varrec/section_buffer.h"

namespace varrec {

void ResetVarRecState() { VarRecUnitStart(); }

}  // namespace varrec
