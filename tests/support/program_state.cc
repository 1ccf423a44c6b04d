// The project-wide reset (see program_state.h).
#include "tests/support/program_state.h"

#include "appdb/appdb_state.h"
#include "ems/ems_state.h"
#include "engine/engine_state.h"
#include "platform/platform_state.h"
#include "rekey/rekey_state.h"
#include "varrec/varrec_state.h"

namespace test_support {

// A unit added here goes before the units it builds on: its reset may still need them, as rekey's
// runs while platform, the last, is not yet reset.
void ResetProgramState() {
  rekey::ResetRekeyState();
  appdb::ResetAppDbState();
  varrec::ResetVarRecState();
  engine::ResetEngineState();
  ems::ResetEmsState();
  platform::ResetPlatformState();
}

}  // namespace test_support
