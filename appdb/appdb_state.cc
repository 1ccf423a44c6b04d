// The application layer's one reset (see appdb_state.h).
#include "appdb/appdb_state.h"

#include "appdb/command_line.h"
#include "appdb/errors.h"
#include "appdb/messages.h"

namespace appdb {

void ResetAppDbState() {
  state_parts::ReleaseDataDirectoryLock();
  state_parts::ResetExitFileReset();
  state_parts::ResetStartUpState();
  VoErrors = VoErrorsState{};
  Messages = MessageState{};
  ResetCommandLine();
}

}  // namespace appdb
