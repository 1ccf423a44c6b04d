// What a check found: the problems of one store, each of one kind with its
// place (key number, slot, page) and a plain description, the store's
// verdict and counts, and the result of a check of both databases with the
// exit code it ends the program with. Only the first kMaxListed problems of
// each kind are kept and the others are counted, unless the check was asked
// to keep them all.
//
// Beside the problems, notes of what is no damage: in a store of
// fixed-length records, slots that are neither live records nor on the free
// chain (deleted records a rebuild copies from the old data file and leaves
// off the new free chain; they hold no record and take no key), and a
// journal file beside the store that holds no before-images (an open rolls
// nothing back from it); and the count of the entries of the store's
// rebuild report (NAME._MS, the records a rebuild dropped), no damage either.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "appdb/report_reader.h"

namespace storecheck {

// Exit codes of the program (and the verdict of a whole check).
constexpr int kExitSound = 0;
constexpr int kExitDamaged = 1;    // damage found: a rebuild repairs it
constexpr int kExitNotChecked = 2;  // files missing, unreadable, not a database of this kind,
                                    // file names that differ only in case

// Problems kept per kind; the rest of a kind is only counted (unless all
// are to be listed).
constexpr int kMaxListed = 20;

enum class ProblemKind {
  kRebuildInProgress,  // an interrupted rebuild: the records are in D._SA, or in a
                       // new D._DA cut in its key phase (appdb/interrupted_rebuild.h)
  kJournal,          // a journal file left beside the store
  kNotClosed,        // the data header's NotClosed byte is set
  kDataHeader,       // a data header field out of range
  kDataSize,         // data file size differs from (UsedCount + 1) slots
  kFreeChain,        // the free-record chain: a link out of range, a loop, its length
  kLostSlot,         // chained: a section neither reachable from a live head nor free
  kChainLink,        // a section's next link out of range or to no continuation
  kChainLoop,        // a record's chain comes back over itself
  kSectionCount,     // a section's count beyond its data area
  kRecordLength,     // a chained record of 0 bytes or of more than 65520
  kSharedSection,    // a continuation section reached from two heads
  kKeyHeader,        // a key header field out of range
  kIndexSize,        // the index file too short for its rows
  kPageLink,         // a child link outside the key's pages
  kPageTwice,        // a page reached a second time
  kPageItems,        // an item count or a key outside what a page can hold
  kKeyOrder,         // entries not in strict key order
  kLeafDepth,        // leaves at different depths, mixed links, too deep
  kEntryCount,       // the key header's entry count differs from the tree
  kFreePages,        // the free-page chain: a link out of range, a loop, in the tree, its length
  kLeakedPage,       // a page neither in the tree nor free
  kMissingEntry,     // a live record without an entry for a key
  kDuplicateEntry,   // a live record with more than one entry for a key
  kDanglingEntry,    // an entry that points at no live record
  kWrongKey,         // an entry whose key is not the key of its record
  kSharedUniqueKey,  // two live records with the same unique key
  kKeyFields,        // a live record does not hold the bytes its keys are built from
  kNotZero,          // bytes the format keeps zero are not
  kFlagByte,         // a flag byte holds a value other than 0 and 1
  kNoteLength,       // a chained record shorter than the length it stores
};
constexpr int kProblemKinds = static_cast<int>(ProblemKind::kNoteLength) + 1;

// The kind's name in reports and JSON ("free-chain").
const char* KindName(ProblemKind kind);

struct Problem {
  ProblemKind kind = ProblemKind::kDataHeader;
  int key = 0;       // key number, 0 when the place is in the data file
  int64_t slot = 0;  // data file slot (record number), 0 when none
  int64_t page = 0;  // index page, 0 when none
  std::string text;  // place and what is wrong, in plain words
};

enum class Verdict { kSound, kDamaged, kNotChecked };

// The store's rebuild report, when there is one: how many entries it holds.
// A report that exists but cannot be read makes the check end with
// kExitNotChecked (the store's verdict stays its own).
struct ReportCount {
  enum State { kAbsent, kCounted, kUnreadable };
  State state = kAbsent;
  std::string file;         // "CUSTDB._MS"
  std::string why;          // kUnreadable: why, in the system's words
  appdb::ReportTally tally;  // kCounted: its entries by kind
};

struct StoreResult {
  std::string name;                 // "CUSTDB"
  Verdict verdict = Verdict::kSound;
  std::string reason;               // why the check could not run (kNotChecked)
  int64_t records = 0;              // live records found
  int keys = 0;                     // keys of the store
  int64_t deletedSlots = 0;         // fixed records: deleted records left off the free chain
  // A journal file beside the store that holds no before-images, in plain
  // words ("the journal file CUSTDB._DI (1 byte) holds no before-images");
  // empty when there is none. A note, no damage.
  std::string journalNote;
  // A rebuild in progress (its one problem): the file that holds the
  // store's records, and what was found there as the rebuild reads it
  // (records is then that count; the half-built files are not checked).
  std::string rebuildRecordsIn;
  int64_t rebuildUnreadable = 0;
  bool listAll = false;             // every problem is kept, not kMaxListed of a kind
  std::vector<Problem> problems;    // at most kMaxListed of each kind, in the order found
  std::array<int64_t, kProblemKinds> found{};  // problems of each kind, listed or not
  ReportCount report;               // the store's rebuild report

  int64_t ProblemCount() const;
  int64_t Unlisted(ProblemKind kind) const;  // found but not kept
  // Whether a further problem of the kind would be kept.
  bool Keeps(ProblemKind kind) const;
  // Adds a problem (kept while its kind has fewer than kMaxListed, or
  // always with listAll) and makes the verdict damaged unless the check
  // could not run.
  void Add(Problem problem);
  void NotChecked(std::string why);
};

struct CheckResult {
  std::string directory;
  std::vector<StoreResult> stores;
  // kExitNotChecked when a store could not be checked or a report could
  // not be read, else kExitDamaged when a store has a problem, else
  // kExitSound.
  int ExitCode() const;
};

}  // namespace storecheck
