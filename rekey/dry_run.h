// rekey --dry-run (-n): what a rebuild of both databases would do, found
// without asking anything or changing anything. Every file is opened for
// reading only, nothing is created, written, renamed or deleted (the data
// directory's lock is taken shared, as a checking program takes it), and
// the report goes to standard output (and with --summary FILE as JSON).
//
// It reads what the rebuild would read, in the rebuild's order and with the
// rebuild's own rules, so that its counts are those of the real run that
// follows:
//   - the source of a store is D._SA when one is there (the real run resumes
//     an interrupted rebuild from it and discards D._DA), else D._DA;
//   - customers: every whole slot after the header slot, in file order; a
//     partial last slot is no slot. In the data-fix mode a slot that fails
//     the data checks is rejected (the fix log would get it). Of the others,
//     the slots whose first four bytes are 0 are the records;
//   - activities: the raw scan of the rebuild finds the heads; a head whose
//     chain cannot be read is dropped as not readable; the others are
//     rebuilt by the converter's rule, and in the data-fix mode rejected
//     when their date is not valid or their customer number is not the key 1
//     of a customer the customer rebuild keeps;
//   - duplicates: keys are built from the rebuilt records by the stores' key
//     builders, cut to 40 characters and compared as the index stores them
//     (up to a zero byte); for each unique key, key 1 first, the records in
//     the order of the new data file, the first record with a key keeps it
//     and every later one is dropped (a record dropped for one key takes no
//     later key); with AddEmptyKeys off an empty key is not added and so
//     drops nothing;
//   - every slot is accounted for as the real run's summary does
//     (slot_census.h);
//   - room: the new data and index files (the index at half-full pages,
//     its worst case), the report entries and the fix-log records, against
//     the free bytes of the data directory's disk.
//
// Exit codes: 0 nothing would be dropped; 1 a record would be dropped (a
// duplicate, an unreadable activity, a record rejected by the data checks);
// 2 it cannot tell: a data file is missing or cannot be read, or the rebuild
// would fail (a file shorter than its header slot, an unreadable record
// whose slot is cut short).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rekey/slot_census.h"

namespace rekey {

constexpr int kDryRunNothingDropped = 0;
constexpr int kDryRunDrops = 1;
constexpr int kDryRunCannotTell = 2;

// A record the rebuild would drop.
struct ForecastDrop {
  enum class Reason { kDuplicate, kUnreadable, kRejected };
  int64_t slot = 0;      // its (head) slot in the source file
  Reason reason = Reason::kDuplicate;
  int keyNumber = 0;     // a duplicate: the key that is taken
  std::string key;       // the key as the report would show it
  int64_t keptBy = 0;    // a duplicate: the slot of the record that keeps it
};

// What the rebuild of one store would do.
struct StoreForecast {
  std::string store;
  std::string source;    // the file it would be rebuilt from ("" none)
  bool resumes = false;  // from D._SA: an interrupted rebuild is resumed
  std::string cannotTell;  // why the outcome is not known ("" when it is)
  bool chained = false;
  int64_t kept = 0;
  int64_t duplicates = 0;
  int64_t unreadable = 0;
  int64_t rejected = 0;
  SlotCounts slots;
  std::vector<ForecastDrop> drops;  // in the order the rebuild meets them
  uint64_t newBytes = 0;   // the new data and index files, at most
  uint64_t otherBytes = 0;  // the report entries and fix-log records
};

// Runs the dry run in the current directory and answers its exit code.
// REQUIRES: the data directory is locked (shared).
int RunDryRun();

}  // namespace rekey
