// The text form of the run's summary (see summary_text.h).
#include "rekey/summary_text.h"

#include <cstdio>

#include "appdb/error_meanings.h"
#include "platform/console.h"
#include "rekey/backup_step.h"
#include "rekey/run_summary.h"

namespace rekey {
namespace {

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

// What happened to a store that failed or was stopped, what to do, and
// where its data is.
std::string UnfinishedLines(const StoreSummary& s, const std::string& head,
                            const std::string& indent, size_t width) {
  std::string what = s.outcome == StoreSummary::Outcome::kFailed ? "FAILED" : "STOPPED";
  if (!s.reason.empty()) what += ": " + s.reason;
  if (s.error != 0) {
    what += (s.reason.empty() ? " with error " : ", error ") + std::to_string(s.error) + ": " +
            appdb::ErrorMeaning(s.error);
  }
  std::string text = Wrapped(head, indent, what, width);
  const std::string advice = s.error != 0 ? appdb::ErrorAdvice(s.error) : "";
  if (!advice.empty()) text += Wrapped(indent, indent, "What to do: " + advice + ".", width);
  return text + Wrapped(indent, indent, s.dataNote, width);
}

// The count lines of a store.
std::string CountLines(const StoreSummary& s, size_t width) {
  const std::string dumped = s.report.empty() ? "" : "(dumped in " + s.report + ")";
  std::string text = SummaryCountLine("records kept", s.kept, {}, width);
  text += SummaryCountLine("dropped as duplicates", s.duplicates,
                           s.duplicates > 0 ? dumped : "", width);
  text += SummaryCountLine("dropped as unreadable", s.unreadable,
                           s.unreadable > 0 ? dumped : "", width);
  text += SummaryCountLine("rejected into " + s.fixLog, s.rejected, {}, width);
  if (s.slotsCounted) text += SlotSummaryLines(s.slots, s.chained, width);
  return text;
}

// The lines of one store.
std::string StoreLines(const StoreSummary& s, size_t width) {
  const bool full = width >= kSummaryWidth;
  char head[64];
  std::snprintf(head, sizeof head, full ? "  %-9s" : "  %s ", s.store.c_str());
  const std::string kIndent = full ? "           " : width >= 40 ? "    " : "  ";
  if (s.outcome == StoreSummary::Outcome::kRebuilt) {
    return std::string(head) + "rebuilt\n" + CountLines(s, width);
  }
  if (s.outcome == StoreSummary::Outcome::kNotReached) {
    return std::string(head) + "not rebuilt: the run ended before its step\n";
  }
  std::string text = UnfinishedLines(s, head, kIndent, width);
  if (!s.rebuildStarted) return text;
  return text + kIndent + "So far:\n" + CountLines(s, width);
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

std::string SummaryText(int exitCode, size_t width) {
  // Below this the texts would not be readable at all: they wrap.
  constexpr size_t kNarrowest = 20;
  if (width < kNarrowest) width = kNarrowest;
  const bool full = width >= kSummaryWidth;
  std::string text = "\nSummary of the rebuild:\n";
  for (const StoreSummary& s : RunSummary.stores) text += StoreLines(s, width);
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

}  // namespace rekey
