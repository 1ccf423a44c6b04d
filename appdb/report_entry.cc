// The entries of a rebuild report (report_entry.h).
#include "appdb/report_entry.h"

namespace appdb {

namespace {

void AddLine(std::string* entry, std::string_view line) {
  entry->append(line);
  entry->append(kReportLineEnd);
}

}  // namespace

std::string DuplicateEntry(std::string_view key, int keyNumber, std::string_view dump) {
  std::string entry;
  // The fixed text and line ends take 48 bytes with a one-digit key number; a longer number can
  // only cost a reallocation.
  entry.reserve(key.size() + dump.size() + 48);
  entry.append(kReportKeyLine);
  AddLine(&entry, key);
  entry.append(kReportNumberLine);
  entry.append(std::to_string(keyNumber));
  // Ends the line begun by the two appends above: key number 2 gives "with Number 2 duplicate!".
  AddLine(&entry, kReportDuplicateWord);
  AddLine(&entry, kReportDumpLine);
  AddLine(&entry, dump);
  return entry;
}

std::string UnreadableEntry(std::string_view dump) {
  std::string entry;
  // The fixed text and line ends take 35 bytes, so 40 covers them.
  entry.reserve(dump.size() + 40);
  AddLine(&entry, kReportUnreadableLine);
  AddLine(&entry, kReportDumpLine);
  AddLine(&entry, dump);
  return entry;
}

}  // namespace appdb
