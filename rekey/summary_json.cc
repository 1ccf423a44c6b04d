// The JSON that rekey writes with --summary FILE (see summary_json.h).
#include "rekey/summary_json.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "appdb/error_meanings.h"
#include "platform/console.h"
#include "platform/status_line.h"
#include "rekey/backup_step.h"
#include "rekey/fix_program.h"
#include "rekey/fix_settings.h"
#include "rekey/run_summary.h"

namespace rekey {
namespace {

// Builds the run's summary as one JSON string and writes such strings to disk. SummaryJson reads
// the global RunSummary, adds the run's own fields line by line, turns every store into an object
// and then repeats the first unfinished one as the failure. Text values pass through JsonQuoted,
// while numbers, flags and null go in bare. WriteSummaryFile knows nothing of the summary: it
// takes finished text, and its caller gets no result back when the write fails.
std::string Quoted(std::string_view s) { return JsonQuoted(s); }

// An unknown count becomes null, so that a reader can tell it from a counted 0; for the four slot
// fields slotsCounted decides.
std::string CountOrNull(bool known, int64_t n) { return known ? std::to_string(n) : "null"; }
std::string QuotedOrNull(std::string_view s) { return s.empty() ? "null" : Quoted(s); }
std::string Flag(bool b) { return b ? "true" : "false"; }

const char* OutcomeName(StoreSummary::Outcome o) {
  switch (o) {
    case StoreSummary::Outcome::kRebuilt: return "rebuilt";
    case StoreSummary::Outcome::kFailed: return "failed";
    case StoreSummary::Outcome::kStopped: return "stopped";
    case StoreSummary::Outcome::kNotReached: return "not reached";
  }
  return "";
}

// One entry of "stores".
std::string StoreJson(const StoreSummary& s) {
  // Code 0 stands for an unknown error, so a store stopped without a code gets null for error,
  // meaning and advice alike, though its outcome still says stopped.
  const bool failed = Unfinished(s) && s.error != 0;
  return "    {\"store\": " + Quoted(s.store) + ", \"outcome\": " + Quoted(OutcomeName(s.outcome)) +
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

// "failure": the first store that failed or was stopped, null when none did.
std::string FailureJson(const StoreSummary* failure) {
  if (failure == nullptr) return "null";
  const int e = failure->error;
  return "{\"store\": " + Quoted(failure->store) +
         ", \"error\": " + (e != 0 ? std::to_string(e) : "null") +
         ", \"meaning\": " + (e != 0 ? Quoted(appdb::ErrorMeaning(e)) : "null") +
         ", \"advice\": " + (e != 0 ? QuotedOrNull(appdb::ErrorAdvice(e)) : "null") +
         ", \"dataSafeIn\": " + QuotedOrNull(failure->dataSafeIn) + "}";
}

}  // namespace

std::string JsonQuoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    // Where char is signed, a byte such as 0xE9 would be negative and pass for a control character
    // below 0x20; as unsigned char it is 233.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else if (u >= 0x80) {
      // The top two bits go into the first byte and the low six into the second: 0xE9 gives 0xC0 |
      // 0x03 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string SummaryJson(int exitCode) {
  char here[4096];
  // If the path cannot be read or does not fit into the buffer, the field becomes an empty string,
  // not null.
  const std::string directory = ::getcwd(here, sizeof here) != nullptr ? here : "";
  std::string j = "{\n";
  j += "  \"program\": \"rekey\",\n";
  j += "  \"version\": " + Quoted(kVersion) + ",\n";
  j += "  \"directory\": " + Quoted(directory) + ",\n";
  j += "  \"exitCode\": " + std::to_string(exitCode) + ",\n";
  j += "  \"rebuildStarted\": " + Flag(RunSummary.started) + ",\n";
  j += "  \"dataFix\": " + Flag(DataFixMode) + ",\n";
  j += "  \"consoleOutputLost\": " + Flag(platform::OutputLost()) + ",\n";
  j += "  \"interrupted\": " + Flag(RunSummary.signal != 0) + ",\n";
  j += "  \"signal\": " + (RunSummary.signal != 0 ? std::to_string(RunSummary.signal) : "null") +
       ",\n";
  // Goes in without quoting, so BackupSummaryJson has to return a complete JSON value.
  j += "  \"backup\": " + BackupSummaryJson() + ",\n";
  j += "  \"stores\": [";
  const StoreSummary* failure = nullptr;
  for (size_t i = 0; i < RunSummary.stores.size(); ++i) {
    const StoreSummary& s = RunSummary.stores[i];
    // Later unfinished stores do not replace the first. The pointer leads into RunSummary.stores,
    // so that vector must not change before FailureJson has read it.
    if (failure == nullptr && Unfinished(s)) failure = &s;
    j += (i == 0 ? "\n" : ",\n") + StoreJson(s);
  }
  // Without stores the bracket closes on the same line, giving an empty array.
  j += RunSummary.stores.empty() ? "],\n" : "\n  ],\n";
  j += "  \"failure\": " + FailureJson(failure) + "\n";
  j += "}\n";
  return j;
}

void WriteSummaryFile(const std::string& file, const std::string& json) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < json.size()) {
    const ssize_t n = ::write(fd, json.data() + done, json.size() - done);
    // A signal that came before any byte was written is no failure, so the same stretch is tried
    // again. A short write only moves done on, and the next round sends the rest.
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

}  // namespace rekey
