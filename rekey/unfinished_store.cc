// The stores of running rebuilds left unfinished when the program stops
// (see unfinished_store.h).
#include "rekey/unfinished_store.h"

#include "engine/engine.h"
#include "platform/exit_chain.h"
#include "rekey/rebuild_chained.h"
#include "rekey/rebuild_store.h"

namespace rekey {
namespace {

// The rebuild exit step's place in the exit chain.
platform::ExitStep SavedExitStep = nullptr;
bool ExitStepJoined = false;

void RebuildExitStep() {
  platform::ExitProc = SavedExitStep;
  ExitStepJoined = false;
  LeaveRebuildsUnfinished();
}

}  // namespace

void LeaveRebuildsUnfinished() {
  engine::ReleaseStoreNotClosed(&RebuildTarget);
  engine::ReleaseStoreNotClosed(&ChainedRebuildTarget);
}

void JoinRebuildExitStep() {
  if (ExitStepJoined) return;
  SavedExitStep = platform::ExitProc;
  platform::ExitProc = &RebuildExitStep;
  ExitStepJoined = true;
}

}  // namespace rekey
