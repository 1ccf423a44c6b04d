// What the summary of a run tells, gathered while it goes on (see
// run_summary.h).
#include "rekey/run_summary.h"

#include <sys/stat.h>

#include "appdb/rebuild_files.h"
#include "engine/dos_file.h"
#include "engine/status.h"
#include "engine/store_format.h"
#include "platform/dos_calls.h"
#include "rekey/fix_logs.h"
#include "rekey/rebuild_progress.h"
#include "rekey/rekey_state.h"

namespace rekey {

// Gathers one entry per store while a run goes on, with at most one entry open at a time, tracked
// by its index. Beginning a store opens an entry; its end, a stop or a signal closes it through
// one shared routine, which copies the rebuild's counts and, unless the store was rebuilt, looks
// on disk for where its data is. A later failure can still overwrite a closed entry.
RunSummaryState RunSummary;

namespace {

bool HostFileThere(const std::string& dosName) {
  struct stat st;
  return ::stat(platform::HostPath(dosName.c_str()).c_str(), &st) == 0;
}

// Takes the running rebuild's counts into the store's summary.
void TakeProgress(StoreSummary* s) {
  // Progress may still describe another store when this one stopped before its rebuild began; its
  // counts must not be credited here.
  if (Progress.store != s->store) return;
  s->rebuildStarted = Progress.started;
  s->kept = RecordsKept(Progress);
  s->duplicates = Progress.duplicates;
  s->unreadable = Progress.unreadable;
  if (s->duplicates + s->unreadable > 0) s->report = Progress.report;
  s->chained = Progress.chained;
  s->slotsCounted = Progress.slotsCounted;
  s->slots = Progress.slots;
}

// Where the data of a store that did not finish is now.
void FindData(StoreSummary* s) {
  const std::string aside = engine::ForceExtension(s->store, appdb::kAsideExtension);
  const std::string data = engine::ForceExtension(s->store, engine::kDataExtension);
  // The set-aside file is tested first because during the copy phase both files exist and the data
  // file is only partly filled.
  if (HostFileThere(aside)) {
    s->dataSafeIn = aside;
    s->dataNote = "The store's data is safe in " + aside +
                  "; running rekey again resumes the rebuild from it.";
  } else if (HostFileThere(data)) {
    s->dataSafeIn = data;
    s->dataNote = "The store's data is in " + data +
                  "; running rekey again rebuilds the store from it.";
  } else {
    s->dataNote = "Neither " + data + " nor " + aside + " is in the data directory.";
  }
}

void CloseOpenStore(StoreSummary::Outcome outcome, int error) {
  if (RunSummary.open < 0) return;
  StoreSummary& s = RunSummary.stores[static_cast<size_t>(RunSummary.open)];
  // Cleared at once, so a second close, say from an exit step after a normal end, finds nothing
  // open and changes nothing.
  RunSummary.open = -1;
  s.outcome = outcome;
  s.error = error;
  if (outcome == StoreSummary::Outcome::kStopped) s.reason = RunSummary.stopReason;
  // The counter is read only now, so the caller's variable must outlive the open entry.
  if (RunSummary.rejects != nullptr) s.rejected = *RunSummary.rejects;
  TakeProgress(&s);
  if (outcome != StoreSummary::Outcome::kRebuilt) FindData(&s);
}

}  // namespace

void state_parts::ResetRunSummaryState() { RunSummary = RunSummaryState{}; }

void StartRunSummary() { RunSummary.started = true; }

void BeginStoreSummary(std::string_view store, std::string_view fixLog, const int32_t* rejects) {
  // An entry left open is closed as stopped before the new one replaces the reject counter and
  // clears the stop reason, which that close still reads.
  CloseOpenStore(StoreSummary::Outcome::kStopped, 0);
  StoreSummary s;
  s.store = store;
  s.fixLog = fixLog;
  RunSummary.stores.push_back(std::move(s));
  RunSummary.open = static_cast<int>(RunSummary.stores.size()) - 1;
  RunSummary.rejects = rejects;
  RunSummary.stop = 0;
  RunSummary.stopReason.clear();
}

void EndStoreSummary(bool ok, int error) {
  CloseOpenStore(ok ? StoreSummary::Outcome::kRebuilt : StoreSummary::Outcome::kFailed,
                 ok ? 0 : error);
}

void StopOpenStoreSummary() {
  // A noted stop code wins over a pending I/O error; with neither, the error is 0.
  CloseOpenStore(StoreSummary::Outcome::kStopped,
                 RunSummary.stop != 0 ? RunSummary.stop
                 : LastIoResult != 0  ? engine::kIoErrorBase + LastIoResult
                                      : 0);
}

const StoreSummary* StopRunSummaryOnSignal(int signal, std::string_view reason) {
  RunSummary.signal = signal;
  // Kept because the close resets the index. The returned pointer is into the vector, so it holds
  // only until another store is added.
  const int open = RunSummary.open;
  if (open < 0) return nullptr;
  RunSummary.stopReason = reason;
  CloseOpenStore(StoreSummary::Outcome::kStopped, 0);
  return &RunSummary.stores[static_cast<size_t>(open)];
}

void FailStoreSummary(std::string_view store, int error, std::string_view reason) {
  for (StoreSummary& s : RunSummary.stores) {
    if (s.store != store) continue;
    s.outcome = StoreSummary::Outcome::kFailed;
    s.error = error;
    s.reason = reason;
    FindData(&s);
  }
}

void NoteStepStop(int code, std::string_view reason) {
  RunSummary.stop = code;
  RunSummary.stopReason = reason;
}

}  // namespace rekey
