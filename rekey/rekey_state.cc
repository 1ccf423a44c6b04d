// The rebuild program's one reset (see rekey_state.h).
#include "rekey/rekey_state.h"

#include "rekey/rebuild_chained.h"
#include "rekey/rebuild_progress.h"
#include "rekey/rebuild_store.h"

namespace rekey {

// Runs each file-local part's own reset, then clears the shared progress, observers and rebuild
// targets directly. The targets are only set to null and no store is released here, so no rebuild
// may be running.
void ResetRekeyState() {
  state_parts::ResetFixLogs();
  state_parts::ResetRunSummaryState();
  state_parts::ResetSummaryExitStep();
  state_parts::ResetUnfinishedStores();
  state_parts::ResetProgressDisplay();
  state_parts::ResetBackupStep();
  state_parts::ResetFixSettings();
  state_parts::ResetConverters();
  state_parts::ResetConsoleLines();
  Progress = RebuildProgress{};
  RebuildProgressObserver = nullptr;
  RebuildPhaseObserver = nullptr;
  RebuildTarget = nullptr;
  ChainedRebuildTarget = nullptr;
}

}  // namespace rekey
