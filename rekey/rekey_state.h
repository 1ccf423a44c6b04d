// The rebuild program's program-wide state as one whole: ResetRekeyState
// puts it back to its start values, as a fresh process has them (the tests
// run many runs' worth of work in one process). Each file-local part is
// reset by a function in the file that holds it (state_parts below), beside
// its definition.
#pragma once

namespace rekey {

// The fix settings as built, the converters' counters at 0 and no customer
// store, no progress line open, both fix logs closed and unbound and their
// counters at 0, no rebuild running (no target, no progress,
// no observer, nothing drawn), the run's summary empty, and none of the
// program's exit steps in the exit chain.
void ResetRekeyState();

// The parts, each defined in the file that holds its state; only
// ResetRekeyState calls them.
namespace state_parts {
void ResetFixSettings();      // fix_settings.cc
void ResetConverters();       // converters.cc
void ResetConsoleLines();     // console_lines.cc
void ResetFixLogs();          // fix_logs.cc
void ResetRunSummaryState();  // run_summary.cc
void ResetSummaryExitStep();  // summary_exit_step.cc
void ResetUnfinishedStores();  // unfinished_store.cc
void ResetProgressDisplay();  // progress_display.cc
void ResetBackupStep();       // backup_step.cc
}  // namespace state_parts

}  // namespace rekey
