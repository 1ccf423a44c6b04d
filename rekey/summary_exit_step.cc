// The exit step that ends every run with its summary (see
// summary_exit_step.h).
#include "rekey/summary_exit_step.h"

#include "platform/console.h"
#include "platform/exit_chain.h"
#include "platform/status_line.h"
#include "rekey/rekey_state.h"
#include "rekey/run_summary.h"
#include "rekey/summary_json.h"
#include "rekey/summary_text.h"

namespace rekey {
namespace {

// The exit step's place in the exit chain.
platform::ExitStep SavedExitStep = nullptr;

// Takes itself off the exit chain, settles a store whose step still runs, then writes the text and
// after it the JSON, both with the same exit code. The store is settled first because both forms
// read its outcome.
void RunSummaryExitStep() {
  platform::ExitProc = SavedExitStep;
  RunSummary.joined = false;
  const int code = platform::ExitCode;
  StopOpenStoreSummary();
  if (RunSummary.started) {
    const size_t columns = platform::TerminalColumns();
    platform::WriteErrorText(SummaryText(code, columns > 0 ? columns : kSummaryWidth));
  }
  WriteSummaryFileNow(code);
}

}  // namespace

void state_parts::ResetSummaryExitStep() { SavedExitStep = nullptr; }

void JoinRunSummary(std::string file) {
  RunSummary.summaryFile = std::move(file);
  // A second call still replaces the file name but must not join again: SavedExitStep would then
  // hold this very step, and the steps joined earlier would be lost.
  if (RunSummary.joined) return;
  SavedExitStep = platform::ExitProc;
  platform::ExitProc = &RunSummaryExitStep;
  RunSummary.joined = true;
}

void WriteSummaryFileNow(int exitCode) {
  if (!RunSummary.summaryFile.empty()) {
    WriteSummaryFile(RunSummary.summaryFile, SummaryJson(exitCode));
  }
}

}  // namespace rekey
