// The summary of a run (see run_summary.h).
#include "rekey/run_summary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "appdb/error_meanings.h"
#include "appdb/rebuild_files.h"
#include "engine/dos_file.h"
#include "engine/status.h"
#include "engine/store_format.h"
#include "platform/console.h"
#include "platform/dos_calls.h"
#include "platform/exit_chain.h"
#include "platform/status_line.h"
#include "rekey/backup_step.h"
#include "rekey/fix_program.h"
#include "rekey/fix_settings.h"
#include "rekey/rebuild_progress.h"
#include "rekey/rekey_state.h"
#include "rekey/summary_json.h"

namespace rekey {

RunSummaryState RunSummary;

namespace {

platform::ExitStep SavedExitStep = nullptr;

bool HostFileThere(const std::string& dosName) {
  struct stat st;
  return ::stat(platform::HostPath(dosName.c_str()).c_str(), &st) == 0;
}

// Takes the running rebuild's counts into the store's summary.
void TakeProgress(StoreSummary* s) {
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
  RunSummary.open = -1;
  s.outcome = outcome;
  s.error = error;
  if (outcome == StoreSummary::Outcome::kStopped) s.reason = RunSummary.stopReason;
  if (RunSummary.rejects != nullptr) s.rejected = *RunSummary.rejects;
  TakeProgress(&s);
  if (outcome != StoreSummary::Outcome::kRebuilt) FindData(&s);
}

const char* OutcomeName(StoreSummary::Outcome o) {
  switch (o) {
    case StoreSummary::Outcome::kRebuilt: return "rebuilt";
    case StoreSummary::Outcome::kFailed: return "failed";
    case StoreSummary::Outcome::kStopped: return "stopped";
    case StoreSummary::Outcome::kNotReached: return "not reached";
  }
  return "";
}

bool Unfinished(const StoreSummary& s) {
  return s.outcome == StoreSummary::Outcome::kFailed ||
         s.outcome == StoreSummary::Outcome::kStopped;
}


std::string Quoted(std::string_view s) { return JsonQuoted(s); }


std::string CountOrNull(bool known, int64_t n) { return known ? std::to_string(n) : "null"; }
std::string QuotedOrNull(std::string_view s) { return s.empty() ? "null" : Quoted(s); }

// Text as lines of at most width - 2 characters where its words allow: the
// first line after first, the others after indent.
std::string Wrapped(std::string_view first, std::string_view indent, std::string_view text,
                    size_t width) {
  const size_t kTextWidth = width - 2;
  std::string out;
  std::string line(first);
  bool lineHasWords = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    if (lineHasWords && line.size() + 1 + word.size() > kTextWidth) {
      out += line + "\n";
      line = std::string(indent);
      lineHasWords = false;
    }
    if (lineHasWords) line += ' ';
    line += word;
    lineHasWords = true;
    at = end + 1;
  }
  return out + line + "\n";
}


void RunSummaryExitStep() {
  platform::ExitProc = SavedExitStep;
  RunSummary.joined = false;
  const int code = platform::ExitCode;
  CloseOpenStore(StoreSummary::Outcome::kStopped,
                 RunSummary.stop != 0 ? RunSummary.stop
                 : LastIoResult != 0  ? engine::kIoErrorBase + LastIoResult
                                      : 0);
  if (RunSummary.started) {
    const size_t columns = platform::TerminalColumns();
    platform::WriteErrorText(SummaryText(code, columns > 0 ? columns : kSummaryWidth));
  }
  if (!RunSummary.summaryFile.empty()) WriteSummaryFile(RunSummary.summaryFile, SummaryJson(code));
}

}  // namespace

// At the full width a table; narrower, the number ends where the
// terminal's row does (never alone on a line) and a note that does not fit
// follows on a line of its own.
std::string SummaryCountLine(std::string_view label, int64_t n, std::string_view note,
                             size_t width) {
  const std::string number = std::to_string(n);
  if (width >= kSummaryWidth) {
    char line[160];
    std::snprintf(line, sizeof line, "           %-28s%10s", std::string(label).c_str(),
                  number.c_str());
    std::string text = line;
    if (!note.empty()) text += "  " + std::string(note);
    return text + "\n";
  }
  const std::string indent = width >= 40 ? "    " : "  ";
  std::string text = indent + std::string(label) + " ";
  const size_t end = width - 1;  // the last column stays empty
  if (text.size() + number.size() < end) text.append(end - text.size() - number.size(), ' ');
  text += number;
  if (!note.empty()) {
    if (text.size() + 2 + note.size() <= end) {
      text += "  " + std::string(note);
    } else {
      text += "\n" + indent + "  " + std::string(note);
    }
  }
  return text + "\n";
}

std::string SlotSummaryLines(const SlotCounts& c, bool chained, size_t width) {
  std::string text;
  if (chained) text += SummaryCountLine("sections of these records", c.sections, {}, width);
  text += SummaryCountLine("deleted, on the free chain", c.free, {}, width);
  text += SummaryCountLine("not a record", c.notARecord,
                           c.notARecord == 0 ? "" : chained ? "left out" : "kept as they were",
                           width);
  text += SummaryCountLine("slots of the old data file", c.slots, {}, width);
  return text;
}

void WriteSummaryFile(const std::string& file, const std::string& json) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < json.size()) {
    const ssize_t n = ::write(fd, json.data() + done, json.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  const int error = errno;
  if (fd >= 0 && ::close(fd) != 0 && ok) ok = false;
  if (!ok) {
    platform::WriteErrorText("rekey: the summary could not be written to " + file + ": " +
                             std::strerror(error) + "\n");
  }
}

void ResetRunSummary() { RunSummary = RunSummaryState{}; }

void state_parts::ResetRunSummaryState() {
  ResetRunSummary();
  SavedExitStep = nullptr;
}

void JoinRunSummary(std::string file) {
  RunSummary.summaryFile = std::move(file);
  if (RunSummary.joined) return;
  SavedExitStep = platform::ExitProc;
  platform::ExitProc = &RunSummaryExitStep;
  RunSummary.joined = true;
}

void StartRunSummary() { RunSummary.started = true; }

void BeginStoreSummary(std::string_view store, std::string_view fixLog, const int32_t* rejects) {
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

const StoreSummary* StopRunSummaryOnSignal(int signal, std::string_view reason) {
  RunSummary.signal = signal;
  const int open = RunSummary.open;
  if (open < 0) return nullptr;
  RunSummary.stopReason = reason;
  CloseOpenStore(StoreSummary::Outcome::kStopped, 0);
  return &RunSummary.stores[static_cast<size_t>(open)];
}

void WriteSummaryFileNow(int exitCode) {
  if (!RunSummary.summaryFile.empty()) {
    WriteSummaryFile(RunSummary.summaryFile, SummaryJson(exitCode));
  }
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

std::string SummaryText(int exitCode, size_t width) {
  // Below this the texts would not be readable at all: they wrap.
  constexpr size_t kNarrowest = 20;
  if (width < kNarrowest) width = kNarrowest;
  const bool full = width >= kSummaryWidth;
  std::string text = "\nSummary of the rebuild:\n";
  for (const StoreSummary& s : RunSummary.stores) {
    char head[64];
    std::snprintf(head, sizeof head, full ? "  %-9s" : "  %s ", s.store.c_str());
    const std::string kIndent = full ? "           " : width >= 40 ? "    " : "  ";
    if (s.outcome == StoreSummary::Outcome::kRebuilt) {
      text += std::string(head) + "rebuilt\n";
    } else if (s.outcome == StoreSummary::Outcome::kNotReached) {
      text += std::string(head) + "not rebuilt: the run ended before its step\n";
      continue;
    } else {
      std::string what = s.outcome == StoreSummary::Outcome::kFailed ? "FAILED" : "STOPPED";
      if (!s.reason.empty()) what += ": " + s.reason;
      if (s.error != 0) {
        what += (s.reason.empty() ? " with error " : ", error ") + std::to_string(s.error) +
                ": " + appdb::ErrorMeaning(s.error);
      }
      text += Wrapped(head, kIndent, what, width);
      const std::string advice = s.error != 0 ? appdb::ErrorAdvice(s.error) : "";
      if (!advice.empty()) {
        text += Wrapped(kIndent, kIndent, "What to do: " + advice + ".", width);
      }
      text += Wrapped(kIndent, kIndent, s.dataNote, width);
      if (!s.rebuildStarted) continue;
      text += std::string(kIndent) + "So far:\n";
    }
    const std::string dumped = s.report.empty() ? "" : "(dumped in " + s.report + ")";
    text += SummaryCountLine("records kept", s.kept, {}, width);
    text += SummaryCountLine("dropped as duplicates", s.duplicates,
                             s.duplicates > 0 ? dumped : "", width);
    text += SummaryCountLine("dropped as unreadable", s.unreadable,
                             s.unreadable > 0 ? dumped : "", width);
    text += SummaryCountLine("rejected into " + s.fixLog, s.rejected, {}, width);
    if (s.slotsCounted) text += SlotSummaryLines(s.slots, s.chained, width);
  }
  const std::string backup = BackupSummaryText();
  if (full || backup.size() < 3) {
    text += backup;
  } else {
    // "  <text>\n", wrapped to the width.
    text += Wrapped("  ", "  ", std::string_view(backup).substr(2, backup.size() - 3), width);
  }
  if (platform::OutputLost()) {
    text += Wrapped("  ", "  ", "Standard output failed during the run; the run went on without it.",
                    width);
  }
  text += Wrapped("  ", "  ", "rekey ended with exit code " + std::to_string(exitCode) + ".",
                  width);
  return text;
}

std::string SummaryJson(int exitCode) {
  char here[4096];
  const std::string directory = ::getcwd(here, sizeof here) != nullptr ? here : "";
  std::string j = "{\n";
  j += "  \"program\": \"rekey\",\n";
  j += "  \"version\": " + Quoted(kVersion) + ",\n";
  j += "  \"directory\": " + Quoted(directory) + ",\n";
  j += "  \"exitCode\": " + std::to_string(exitCode) + ",\n";
  j += std::string("  \"rebuildStarted\": ") + (RunSummary.started ? "true" : "false") + ",\n";
  j += std::string("  \"dataFix\": ") + (DataFixMode ? "true" : "false") + ",\n";
  j += std::string("  \"consoleOutputLost\": ") + (platform::OutputLost() ? "true" : "false") +
       ",\n";
  j += std::string("  \"interrupted\": ") + (RunSummary.signal != 0 ? "true" : "false") +
       ",\n";
  j += "  \"signal\": " + (RunSummary.signal != 0 ? std::to_string(RunSummary.signal) : "null") +
       ",\n";
  j += "  \"backup\": " + BackupSummaryJson() + ",\n";
  j += "  \"stores\": [";
  const StoreSummary* failure = nullptr;
  for (size_t i = 0; i < RunSummary.stores.size(); ++i) {
    const StoreSummary& s = RunSummary.stores[i];
    if (failure == nullptr && Unfinished(s)) failure = &s;
    const bool failed = Unfinished(s) && s.error != 0;
    j += i == 0 ? "\n" : ",\n";
    j += "    {\"store\": " + Quoted(s.store) + ", \"outcome\": " + Quoted(OutcomeName(s.outcome)) +
         ", \"kept\": " + std::to_string(s.kept) +
         ", \"duplicates\": " + std::to_string(s.duplicates) +
         ", \"unreadable\": " + std::to_string(s.unreadable) +
         ", \"rejected\": " + std::to_string(s.rejected) +
         ", \"sections\": " + CountOrNull(s.slotsCounted, s.slots.sections) +
         ", \"freeSlots\": " + CountOrNull(s.slotsCounted, s.slots.free) +
         ", \"notARecord\": " + CountOrNull(s.slotsCounted, s.slots.notARecord) +
         ", \"slots\": " + CountOrNull(s.slotsCounted, s.slots.slots) +
         ", \"reportFile\": " + QuotedOrNull(s.report) + ", \"fixLog\": " + Quoted(s.fixLog) +
         ", \"error\": " + (failed ? std::to_string(s.error) : "null") +
         ", \"meaning\": " + (failed ? Quoted(appdb::ErrorMeaning(s.error)) : "null") +
         ", \"advice\": " + (failed ? QuotedOrNull(appdb::ErrorAdvice(s.error)) : "null") +
         ", \"dataSafeIn\": " + QuotedOrNull(s.dataSafeIn) + "}";
  }
  j += RunSummary.stores.empty() ? "],\n" : "\n  ],\n";
  if (failure == nullptr) {
    j += "  \"failure\": null\n";
  } else {
    const int e = failure->error;
    j += "  \"failure\": {\"store\": " + Quoted(failure->store) +
         ", \"error\": " + (e != 0 ? std::to_string(e) : "null") +
         ", \"meaning\": " + (e != 0 ? Quoted(appdb::ErrorMeaning(e)) : "null") +
         ", \"advice\": " + (e != 0 ? QuotedOrNull(appdb::ErrorAdvice(e)) : "null") +
         ", \"dataSafeIn\": " + QuotedOrNull(failure->dataSafeIn) + "}\n";
  }
  j += "}\n";
  return j;
}

}  // namespace rekey
