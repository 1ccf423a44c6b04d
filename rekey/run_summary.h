// What the summary of a run of rekey tells, gathered while the run goes on:
// per store the records kept, those dropped as duplicates and as unreadable
// (and the report file that holds their dumps), those rejected into the fix
// log, the old data file's slots, and for a store that failed or was stopped
// what happened, where its data is safe and that the next run resumes. The
// summary is shown at the end of a run that started rebuilding (after the
// operator's yes and the start-up): its text form (summary_text.h) on
// standard error and, with --summary FILE, its JSON form (summary_json.h) in
// FILE, written by an exit step (summary_exit_step.h) so that they come at
// every end. "kept" counts the records of a store that finished; for one
// that did not, the records with keys so far (0 for one whose rebuild did
// not begin).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rekey/slot_census.h"

namespace rekey {

struct StoreSummary {
  enum class Outcome { kRebuilt, kFailed, kStopped, kNotReached };
  std::string store;
  std::string fixLog;
  Outcome outcome = Outcome::kNotReached;
  int64_t kept = 0;
  int64_t duplicates = 0;
  int64_t unreadable = 0;
  int64_t rejected = 0;
  bool rebuildStarted = false;  // its rebuild began (counts are known)
  bool chained = false;         // a store of chained records
  bool slotsCounted = false;    // its copy phase ended: every slot accounted for
  SlotCounts slots;             // then: the old data file's slots (slot_census.h)
  std::string report;      // the report file, when this run dumped into it
  int error = 0;           // failed or stopped: the status code, 0 unknown
  std::string reason;      // stopped: what stopped it, in words (may be empty)
  std::string dataSafeIn;  // failed or stopped: the file that holds the data
  std::string dataNote;    // failed or stopped: where the data is, in words
};

// A store that failed or was stopped.
inline bool Unfinished(const StoreSummary& s) {
  return s.outcome == StoreSummary::Outcome::kFailed ||
         s.outcome == StoreSummary::Outcome::kStopped;
}

struct RunSummaryState {
  std::string summaryFile;  // --summary FILE, absolute; empty: none
  bool joined = false;      // the exit step is in the exit chain
  bool started = false;     // the run began rebuilding
  std::vector<StoreSummary> stores;
  int open = -1;            // the store whose step runs; -1 none
  const int32_t* rejects = nullptr;  // its fix log's counter
  int stop = 0;             // the code a step noted before it stopped the program
  std::string stopReason;   // and what it was doing
  int signal = 0;           // the signal that ended the run (interruption.h), 0 none
};
extern RunSummaryState RunSummary;

// The operator said yes and the engine started: the summary will be shown.
void StartRunSummary();
// The step of store begins; rejects counts its fix log's records.
void BeginStoreSummary(std::string_view store, std::string_view fixLog, const int32_t* rejects);
// The step ended with its rebuild's status.
void EndStoreSummary(bool ok, int error);
// The store whose step ended already failed afterwards (its last commit, at
// the end of a later step) with the status code error; reason says what.
void FailStoreSummary(std::string_view store, int error, std::string_view reason);
// A step is about to stop the program with the status code code; reason
// says what could not be done.
void NoteStepStop(int code, std::string_view reason);
// The program ends while a step runs: its store was stopped, with the code
// the step noted (or, when it noted none, the last fix-log I/O error).
void StopOpenStoreSummary();

// A signal ends the run (interruption.h): the store whose step runs is
// stopped for reason; answers its summary (where its data is), nil when no
// step runs.
const StoreSummary* StopRunSummaryOnSignal(int signal, std::string_view reason);

}  // namespace rekey
