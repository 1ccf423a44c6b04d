// The platform layer's one reset (see platform_state.h): its parts in an
// order in which each finds what it uses still working: the call table's
// defaults first (the EMS manager's removal sets a vector through it), the
// terminal modes before the signal rule that remembers them, the handles
// before the read cache that their files hold.
#include "platform/platform_state.h"

#include "platform/console.h"
#include "platform/dos_calls.h"
#include "platform/status_line.h"

namespace platform {

void ResetPlatformState() {
  RestoreDosCalls();
  state_parts::ResetQuietKeyboard();
  state_parts::ResetAlternateScreen();
  ResetConsoleOutput();
  ResetStatusLine();
  state_parts::ResetEmsManager();
  state_parts::ResetOpenFiles();
  state_parts::ResetReadCache();
  state_parts::ResetDosTables();
  state_parts::ResetHeapArena();
  state_parts::ResetExitChain();
  state_parts::ResetPendingTextError();
  state_parts::ResetFileMode();
  state_parts::ResetSignalRule();
}

}  // namespace platform
