// The summary of a run of rekey, written at its end to standard error when
// the run started rebuilding (after the operator's yes and the start-up):
// per store the records kept, those dropped as duplicates and as unreadable
// (and the report file that holds their dumps), those rejected into the fix
// log, and for a store that failed what failed in plain words, where its
// data is safe and that the next run resumes. With --summary FILE the same
// is written to FILE as JSON, at every end of a run that got past the
// refusals at its start (the directory lock, names differing in case), also
// when no rebuild started:
//
//   { "program": "rekey", "version": "2.01", "directory": <data directory>,
//     "exitCode": <n>, "rebuildStarted": <bool>, "dataFix": <bool>,
//     "consoleOutputLost": <bool>,
//     "interrupted": <bool>, "signal": <n> | null,
//     "backup": null | { "directory": <DIR>, "made": <bool>, "files": [<name>...],
//                        "bytes": <n>, "error": null | <text> },
//     "stores": [ { "store": "CUSTDB", "outcome": "rebuilt" | "failed" |
//                   "stopped" | "not reached",
//                   "kept": <n>, "duplicates": <n>, "unreadable": <n>,
//                   "rejected": <n>, "sections": <n> | null, "freeSlots": <n> | null,
//                   "notARecord": <n> | null, "slots": <n> | null,
//                   "reportFile": "CUSTDB._MS" | null,
//                   "fixLog": "custlog._fx",
//                   "error": <n> | null, "meaning": <text> | null,
//                   "advice": <text> | null, "dataSafeIn": <file> | null } ],
//     "failure": null | { "store": ..., "error": <n>, "meaning": <text>,
//                         "advice": <text>, "dataSafeIn": <file> | null } }
//
// "slots" are the old data file's whole slots after its header, and the
// counts add up to them: kept + duplicates + unreadable + rejected +
// sections + freeSlots + notARecord (slot_census.h); they are null until the
// store's copy phase has ended. "kept" counts the records of a store that finished; for one that did not,
// the records with keys so far (0 for one whose rebuild did not begin). The summary is written by an exit step, so
// it comes at every end: a normal one, a fix step's stop, the runtime's
// error report. A run ended by a signal writes the JSON itself
// ("interrupted": true, the store whose step ran "stopped"), and no text.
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

struct RunSummaryState {
  std::string summaryFile;  // --summary FILE, absolute; empty: none
  bool joined = false;
  bool started = false;     // the run began rebuilding
  std::vector<StoreSummary> stores;
  int open = -1;            // the store whose step runs; -1 none
  const int32_t* rejects = nullptr;  // its fix log's counter
  int stop = 0;             // the code a step noted before it stopped the program
  std::string stopReason;   // and what it was doing
  int signal = 0;           // the signal that ended the run (interruption.h), 0 none
};
extern RunSummaryState RunSummary;
void ResetRunSummary();

// At the start of the main flow: joins the exit step that writes the
// summary (JSON to file when not empty).
void JoinRunSummary(std::string file);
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

// The width the text form is made for: from it on (and on a pipe or a file)
// its full form, a table; narrower (a terminal's width) a compact one that
// keeps each count on the line of its label.
constexpr size_t kSummaryWidth = 80;

// One count line of the text form: the label, the count, a note after it.
std::string SummaryCountLine(std::string_view label, int64_t n, std::string_view note = {},
                             size_t width = kSummaryWidth);
// The count lines of the slots beside the records (slot_census.h).
std::string SlotSummaryLines(const SlotCounts& counts, bool chained,
                             size_t width = kSummaryWidth);

// Writes json to file (made anew); a failure is told on standard error.
void WriteSummaryFile(const std::string& file, const std::string& json);

// A signal ends the run (interruption.h): the store whose step runs is
// stopped for reason; answers its summary (where its data is), nil when no
// step runs.
const StoreSummary* StopRunSummaryOnSignal(int signal, std::string_view reason);
// Writes the JSON to the --summary file now (when one was asked for).
void WriteSummaryFileNow(int exitCode);

// The two forms, from RunSummary and the exit code.
std::string SummaryText(int exitCode, size_t width = kSummaryWidth);
std::string SummaryJson(int exitCode);

}  // namespace rekey
