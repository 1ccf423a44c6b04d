// A run of rekey ended by SIGINT, SIGTERM or SIGHUP once its rebuilds have
// begun. The signals are held from then on (platform/signals.h): the write
// under way, and the rest of the record in hand, are finished; at the next
// record of a phase (or at the end of the run) the program writes one line
// to standard error (interrupted, by which signal, the store and phase, where
// the store's data is and that the next run resumes), writes the --summary
// JSON with "interrupted": true, and ends as the signal would have ended it:
// the terminal put back, exit code 128 + N, no exit step run, so that the
// files are those a kill at that point leaves and the next run resumes from
// them. A second signal ends the program at once.
#pragma once

namespace rekey {

// The rebuilds begin: the signals are held.
void HoldSignalsForTheRun();

// At a safe point: ends the program as above when a signal came.
void EndRunIfInterrupted();

// The end itself. REQUIRES: a signal came (platform::PendingSignal()).
[[noreturn]] void EndInterruptedRun();

}  // namespace rekey
