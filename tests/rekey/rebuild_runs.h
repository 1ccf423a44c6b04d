// Whole runs of the fix program over both databases, for the resume and
// fault-loop tests: old data files made from a few rules (duplicates, a
// freed slot, records of one to several sections, an unreadable chain), the
// report entries the rebuild must write for them, what a run leaves as
// far as users can tell, and the check that a run ended as an
// uninterrupted one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/rekey/rekey_fixture.h"

namespace rekey_test {

// The old files and the report entries a rebuild of them writes.
struct OldDatabases {
  Bytes customers;
  Bytes activities;
  std::vector<Bytes> customerEntries;  // in the order the rebuild writes them
  std::vector<Bytes> activityEntries;
};

// customerCount customers (number 7 repeated every `period` slots, one slot
// freed) and activityCount activities of mixed lengths (one key repeated,
// one chain that loops, a free slot every ninth); both data files say not
// closed, as the application left them. Every record passes the data-fix
// checks, so that a build with DataFixMode on rebuilds the same stores.
OldDatabases MakeOldDatabases(int customerCount, int period, int activityCount);

// What the stores in the working directory hold: the customers' keys and
// live records (in key 1 order) and the activities by key.
struct RebuildOutcome {
  StoreContents customers;
  std::vector<Bytes> customerRecords;
  ChainedStoreContents activities;
};
RebuildOutcome ReadRebuildOutcome();

// The uninterrupted run of rekey over old in the new directory top/ref: what
// it printed and what its stores hold; the working directory stays top.
struct ReferenceRun {
  RunResult run;
  RebuildOutcome outcome;
};
void RunReference(const std::string& top, const OldDatabases& old, ReferenceRun* reference);

// Makes the directory run anew with the old data files (and the files of
// more, by name), changes into it and runs the test driver there with the
// Nth file call of a kind failing, once or from then on; marker (removed
// first) is made when the fault fires.
RunResult RunWithFileFault(const std::string& run, const OldDatabases& old,
                           const std::string& call, int64_t n, bool persistent,
                           const std::string& marker,
                           const std::vector<std::pair<std::string, Bytes>>& more = {});

// For n = 0, 1, ...: RunWithFileFault in top/run with the nth call of the
// kind failing once, then check (in top/run) with the run and whether the
// fault fired, until it no longer fires or the test has failed; the
// working directory is top again after each. Answers the runs it fired in.
int ForEachFailingCall(const std::string& top, const OldDatabases& old, const std::string& call,
                       const std::vector<std::pair<std::string, Bytes>>& more,
                       const std::function<void(const RunResult& run, bool fired)>& check);

// The numbers of file writes at the start of each phase of each rebuild, as
// the driver's --phase-writes FILE writes them: the customers' copy,
// hand-over, keys and end, then the activities'.
std::vector<int64_t> PhaseStarts(const std::string& file);

// "" when run ended as the uninterrupted one did (exit 0 with dialogue, the
// same stores, every expected report entry whole in the reports and
// nothing else in them but, after a power loss, torn entries; no D._SA
// left), else what differs.
std::string DifferencesFromUninterrupted(const RunResult& run, const std::string& dialogue,
                                         const RebuildOutcome& expected, const OldDatabases& old,
                                         bool afterPowerLoss = false);

}  // namespace rekey_test
