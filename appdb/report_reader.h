// The reader of a rebuild report (D._MS, entries as in report_entry.h), for
// the programs that show what a rebuild dropped (dbcheck counts the
// entries, dbexport exports them). It only reads.
//
// Where a dump ends: in a store of fixed records a duplicate's dump is one
// record (297 bytes in CUSTDB); an unreadable record's dump is one slot
// (512 bytes in ACTDB); a duplicate of a chained record is the record's own
// length, 92 + its note length N in an activity record, where CR LF and the
// next entry or the report's end follow it; else (a record whose length
// differs from 92 + N) the shortest length that they follow, as long as no
// entry starts inside it; else 92 + N where CR LF follows (a torn entry
// comes next).
//
// What a report may hold besides whole entries, and how it is read:
//   - an entry repeated: a rebuild resumed after an interruption dumps again
//     the records that the interrupted run dumped but had not yet removed
//     on disk. Entries of the same bytes are one entry of several copies,
//     listed at the place of the first.
//   - a torn entry: after a power loss the report may end in a part of an
//     entry, or hold one (the resumed run appends after it), where a part
//     the power loss did not keep reads as zeros. Bytes from which no whole
//     entry can be read, up to the next place where an entry starts (or the
//     report's end), are one torn entry. A report is never refused for one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace appdb {

// What the store's layout says of its report's dumps.
struct ReportShape {
  uint32_t keyWidth = 0;  // the key of a duplicate entry: key 1's full width
  uint32_t slotSize = 0;  // an unreadable record's dump; a fixed record's duplicate dump
  bool chained = false;   // a duplicate's dump has the chained record's own length
};
ReportShape CustomerReportShape();
ReportShape ActivityReportShape();

enum class ReportEntryKind { kDuplicate, kUnreadable, kTorn };

struct ReportEntry {
  ReportEntryKind kind = ReportEntryKind::kTorn;
  int64_t position = 0;  // 1 for the report's first entry; every entry counts (copies, torn)
  uint64_t offset = 0;   // the entry's first byte in the report
  int64_t copies = 1;    // whole entries: the report's entries of these bytes (this one included)
  std::string key;       // duplicate: the key as the entry gives it
  int keyNumber = 0;     // duplicate: the key number it was refused at
  std::string dump;      // the dumped bytes; torn: the entry's bytes as the report holds them
};

// How many entries of each kind a report holds.
struct ReportTally {
  int64_t total = 0;       // entries in the report: copies and torn ones counted
  int64_t duplicates = 0;  // whole duplicate entries, copies counted
  int64_t unreadable = 0;  // whole unreadable entries, copies counted
  int64_t torn = 0;
  int64_t repeated = 0;    // whole entries that repeat an earlier one
};

struct ReportContents {
  // Whole entries once each, at the place of their first copy, and torn
  // entries, in the order of the report.
  std::vector<ReportEntry> entries;
  ReportTally tally;
};

ReportContents ParseReport(std::string_view bytes, const ReportShape& shape);

enum class ReportPresence { kAbsent, kRead, kUnreadable };

// The bytes of a report file read at once, beside the look-ahead (the
// longest entry and the header of the next).
inline constexpr size_t kReportWindowBytes = size_t{1} << 20;

// A report read in bounded memory: through a window of the file, with a
// few bytes kept for each distinct whole entry. Open reads it once for the
// tally and the copies of each entry; ForEach reads it again and gives the
// entries as ReportContents lists them (a torn entry's bytes are held
// while it is given).
class ReportFile {
 public:
  explicit ReportFile(size_t windowBytes = kReportWindowBytes);
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // As LoadReport (below) answers.
  ReportPresence Open(const std::string& directory, std::string_view store,
                      const ReportShape& shape, std::string* why);
  const ReportTally& tally() const { return tally_; }
  // The entries ForEach gives: whole entries once each, and torn ones.
  int64_t listed() const { return listed_; }
  // Gives each entry in the order of the report until each answers false;
  // false with *why when the report cannot be read again as it was read
  // (a read error, or a file that changed).
  bool ForEach(const std::function<bool(const ReportEntry&)>& each, std::string* why) const;

 private:
  size_t window_;
  int fd_ = -1;
  uint64_t size_ = 0;
  ReportShape shape_;
  ReportTally tally_;
  int64_t listed_ = 0;
  // By whole entry, in the order of the report: whether it repeats an
  // earlier one; by first copy: its copies.
  std::vector<bool> repeats_;
  std::vector<int64_t> copies_;
};

// The file name of a store's report ("CUSTDB._MS").
std::string ReportFileName(std::string_view store);

// Reads the report of the store in directory ("" or "." for the current
// one; the name matched as the programs match names, ignoring case when
// its spelling does not exist). kAbsent only when no such file exists;
// any other failure (an error of the look-up or of a read, a read that
// ends before the file's size, not a regular file) is kUnreadable with
// *why in the system's words.
// Read as ReportFile reads it (windowBytes at once).
ReportPresence LoadReport(const std::string& directory, std::string_view store,
                          const ReportShape& shape, ReportContents* contents, std::string* why,
                          size_t windowBytes = kReportWindowBytes);

}  // namespace appdb
