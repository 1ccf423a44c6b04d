// A run ended by a signal (see interruption.h).
#include "rekey/interruption.h"

#include <csignal>
#include <string>

#include "platform/signals.h"
#include "platform/status_line.h"
#include "rekey/fix_program.h"
#include "rekey/rebuild_progress.h"
#include "rekey/run_summary.h"
#include "rekey/summary_exit_step.h"

namespace rekey {

namespace {

// Tests started first, so phase is not consulted before the copy begins. Key 2 of 3 gives
// "building key 2 of 3"; a phase other than kKeys reads as copying.
std::string PhaseWords(const RebuildProgress& p) {
  if (!p.started) return "before its copy";
  if (p.phase == RebuildPhase::kKeys) {
    return "building key " + std::to_string(p.key) + " of " + std::to_string(p.keyCount);
  }
  return "copying its records";
}

}  // namespace

void HoldSignalsForTheRun() { platform::HoldSignals(true); }

// Returns when no signal is pending (0). EndRebuilds calls it on both sides of releasing the hold,
// to catch a signal that arrives between the first check and the release.
void EndRunIfInterrupted() {
  if (platform::PendingSignal() != 0) EndInterruptedRun();
}

void EndInterruptedRun() {
  const int signal = platform::PendingSignal();
  // SIGINT (2) gives 130, SIGTERM (15) gives 143.
  const int code = 128 + signal;
  const std::string name = platform::SignalName(signal);
  const StoreSummary* stopped = StopRunSummaryOnSignal(signal, "interrupted by " + name);
  std::string line = std::string(kProgramName) + ": interrupted by " + name;
  if (stopped != nullptr) {
    line += " while rebuilding " + stopped->store + " (" + PhaseWords(Progress) + "): " +
            stopped->dataNote;
  } else {
    line += " with no rebuild under way (";
    bool first = true;
    for (const StoreSummary& s : RunSummary.stores) {
      line += (first ? "" : ", ") + s.store +
              (s.outcome == StoreSummary::Outcome::kRebuilt ? " rebuilt" : " not rebuilt");
      first = false;
    }
    // Still true only when the loop found no store, which would otherwise leave the parentheses
    // empty.
    line += first ? "nothing rebuilt yet" : "";
    line += "); running rekey again rebuilds both databases.";
  }
  platform::WriteErrorText(line + "\n");
  // Written here because the signal's end runs no exit step that could write it later.
  WriteSummaryFileNow(code);
  platform::EndBySignal(signal);
}

}  // namespace rekey
