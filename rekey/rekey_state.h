// The rebuild program's program-wide state as one whole: ResetRekeyState
// puts it back to its start values, as a fresh process has them (the tests
// run many runs' worth of work in one process). Each file-local part is
// reset by a function in the file that holds it (state_parts below), beside
// its definition.
#pragma once

namespace rekey {

// The fix settings and counters as at start (DataFixMode as built), both
// fix logs closed and unbound, no rebuild running (no target, no progress,
// no observer, nothing drawn), the run's summary empty, and none of the
// program's exit steps in the exit chain.
void ResetRekeyState();

// The parts, each defined in the file that holds its state; only
// ResetRekeyState calls them.
namespace state_parts {
void ResetFixSettings();      // fix_settings.cc
void ResetFixLogs();          // fix_logs.cc
void ResetRunSummaryState();  // run_summary.cc
void ResetUnfinishedStores();  // unfinished_store.cc
void ResetProgressDisplay();  // progress_display.cc
void ResetBackupStep();       // backup_step.cc
}  // namespace state_parts

}  // namespace rekey
