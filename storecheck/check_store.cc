// The check of one store and of both databases (check.h): the files are
// found as the engine finds them (the store's names with the extensions
// "_DA", "_IX" and "_DI", case ignored as on DOS; a name with several
// spellings and none exactly the store's leaves the store not checked),
// opened read-only, and checked in the order data file, index file, records
// against keys, with the data directory's lock held shared. A store whose
// rebuild is in progress is reported as that alone.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <vector>

#include "appdb/interrupted_rebuild.h"
#include "appdb/name_case_check.h"
#include "engine/store_format.h"
#include "storecheck/check.h"
#include "storecheck/store_check.h"
#include "storecheck/words.h"
#include "engine/dos_file.h"
#include "engine/index_page.h"
#include "engine/journal.h"
#include "engine/le.h"
#include "platform/directory_lock.h"
#include "platform/dos_calls.h"

namespace storecheck {

namespace {

// The journal's records start after its marker byte.
constexpr uint64_t kJournalRecordsAt = 1;

std::string InDirectory(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The host path of a store file, matched as the engine matches it.
std::string HostPathOf(const std::string& directory, const std::string& name) {
  return platform::HostPath(InDirectory(directory, name).c_str());
}

// What the first record of a journal leaves an open to do.
enum class JournalStart {
  kNothing,   // no whole first record, or an end record: nothing is rolled back
  kImages,    // a whole header or page image: a roll-back is pending
  kUnusable,  // a record the roll-back refuses: every open fails
};

// The journal's first record as the roll-back reads it; *why says what
// makes it unusable.
JournalStart FirstJournalRecord(const StoreCheck& c, const ReadOnlyFile& journal,
                                std::string* why) {
  // The tag, and for a page image its key number.
  uint8_t start[engine::kPageImageHighChildAt];
  const int64_t got = journal.ReadAt(kJournalRecordsAt, start, sizeof start, why);
  if (got < static_cast<int64_t>(engine::kRecordTagSize)) return JournalStart::kNothing;
  const uint64_t records = journal.size() - kJournalRecordsAt;
  const uint16_t tag = engine::GetU16(start);
  if (tag == engine::kEndTag) return JournalStart::kNothing;
  if (tag == engine::kHeaderImageTag) {
    return records >= engine::kHeaderImageRecordSize ? JournalStart::kImages
                                                     : JournalStart::kNothing;
  }
  if (tag < 1 || tag > engine::kMaxPageImageTag) {
    *why = "its first record is of no known kind (tag " + std::to_string(tag) + ")";
    return JournalStart::kUnusable;
  }
  if (got < static_cast<int64_t>(sizeof start)) return JournalStart::kNothing;
  const int key = engine::GetU16(start + engine::kPageImageKeyAt);
  if (key < 1 || key > c.schema.keyCount) {
    *why = "its first record is the image of a page of key " + std::to_string(key) +
           ", which the store does not have";
    return JournalStart::kUnusable;
  }
  const uint64_t size =
      engine::PackedSize(tag, c.schema.keys[key - 1].length) + engine::kPageImageTrailerSize;
  return records >= size ? JournalStart::kImages : JournalStart::kNothing;
}

// A journal beside the store: an open rolls back the before-images it
// holds and then removes it (an open in journal mode keeps it). It is read
// as the roll-back reads it, never replayed. A journal whose first record
// is missing or cut short (a committed journal is its marker byte alone) or
// is an end record holds no before-images: an open changes nothing from it,
// so it is a note. One with a whole first record means an operation was
// cut short, and one whose first record the roll-back refuses keeps every
// open from succeeding: both are damage. False when the journal cannot be
// read (the store is then not checked).
bool CheckJournal(StoreCheck& c, const std::string& directory) {
  const std::string name = engine::ForceExtension(c.schema.name, engine::kJournalExtension);
  const std::string path = HostPathOf(directory, name);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;  // only a journal not found is none
    c.result.NotChecked(name + " cannot be opened (" + std::strerror(errno) + ")");
    return false;
  }
  ReadOnlyFile journal;
  std::string why;
  if (!journal.Open(path, &why)) {
    c.result.NotChecked(name + " cannot be opened (" + why + ")");
    return false;
  }
  const std::string file = "the journal file " + name + " (" +
                           Counted(static_cast<int64_t>(journal.size()), "byte", "bytes") + ")";
  if (journal.size() <= kJournalRecordsAt) {
    c.result.journalNote = file + " holds no before-images: an open rolls nothing back";
    return true;
  }
  why.clear();
  switch (FirstJournalRecord(c, journal, &why)) {
    case JournalStart::kNothing:
      if (!why.empty()) {  // a read error
        c.result.NotChecked(name + " cannot be read (" + why + ")");
        return false;
      }
      c.result.journalNote = file + " holds no before-images: an open rolls nothing back";
      break;
    case JournalStart::kImages:
      c.Report(ProblemKind::kJournal, 0, 0, 0,
               file +
                   " was left beside the store: a roll-back of an unfinished operation is "
                   "pending");
      break;
    case JournalStart::kUnusable:
      c.Report(ProblemKind::kJournal, 0, 0, 0,
               file + " was left beside the store: " + why + ", so every open of the store fails");
      break;
  }
  return true;
}

// A rebuild in progress is the store's one finding: its records are not
// where the store's own files say, and the half-built files are not the
// database. True when there is one.
bool FindRebuildInProgress(const std::string& directory, const StoreSchema& schema,
                           StoreResult& result) {
  const appdb::RebuildInputKind& kind =
      schema.chained ? appdb::ActivityRebuildInput() : appdb::CustomerRebuildInput();
  const appdb::InterruptedRebuild found = appdb::FindInterruptedRebuild(directory, kind);
  if (found.state == appdb::InterruptedRebuild::State::kNone) return false;
  result.rebuildRecordsIn = found.recordsIn;
  result.records = found.count.records;
  result.rebuildUnreadable = found.count.unreadable;
  result.Add(Problem{ProblemKind::kRebuildInProgress, 0, 0, 0,
                     appdb::InterruptedRebuildText(found, kind)});
  return true;
}

}  // namespace

StoreResult CheckStore(const std::string& directory, const StoreSchema& schema) {
  return CheckStore(directory, schema, CheckOptions{});
}

namespace {

// The check of the store in one mode (store_check.h); *quickSound: the
// quick mode found the store sound.
StoreResult CheckStoreInMode(const std::string& directory, const StoreSchema& schema,
                             const CheckOptions& options, bool full, bool* quickSound) {
  StoreResult result;
  result.name = schema.name;
  result.listAll = options.listAll;
  result.keys = schema.keyCount;
  StoreCheck c(schema, result, full);
  c.dataName = engine::ForceExtension(schema.name, engine::kDataExtension);
  c.indexName = engine::ForceExtension(schema.name, engine::kIndexExtension);
  std::vector<appdb::NeededName> names;
  appdb::AddStoreNames(schema.name,
                       {engine::kDataExtension, engine::kIndexExtension, engine::kJournalExtension},
                       false, &names);
  if (const std::vector<std::string> spellings = appdb::NamesDifferingInCase(directory, names);
      !spellings.empty()) {
    result.NotChecked(appdb::NamesDifferingInCaseLine(spellings));
    return result;
  }
  if (FindRebuildInProgress(directory, schema, result)) return result;
  for (const auto& [file, name] :
       {std::pair{&c.data, c.dataName}, std::pair{&c.index, c.indexName}}) {
    const std::string path = HostPathOf(directory, name);
    std::string why;
    if (!PathExists(path)) {
      result.NotChecked(name + " is missing");
      return result;
    }
    if (!file->Open(path, &why)) {
      result.NotChecked(name + " cannot be opened (" + why + ")");
      return result;
    }
  }
  if (!CheckJournal(c, directory) || !CheckDataFile(c)) return result;
  CheckIndexFile(c);
  if (result.verdict == Verdict::kNotChecked) return result;
  MatchRecordsToKeys(c);
  *quickSound = QuickCheckSound(c);
  return result;
}

}  // namespace

StoreResult CheckStore(const std::string& directory, const StoreSchema& schema,
                       const CheckOptions& options) {
  bool sound = false;
  StoreResult quick = CheckStoreInMode(directory, schema, options, false, &sound);
  if (sound) return quick;
  // What the quick mode found is found again, and worded, by the full one.
  quick = StoreResult{};
  return CheckStoreInMode(directory, schema, options, true, &sound);
}

CheckResult CheckDatabases(const std::string& directory) {
  return CheckDatabases(directory, CheckOptions{});
}

CheckResult CheckDatabases(const std::string& directory, const CheckOptions& options) {
  CheckResult result;
  result.directory = directory.empty() ? "." : directory;
  // The directory is held shared for the whole check, so that no program
  // that changes the files (they hold it exclusive) runs meanwhile.
  platform::DirectoryLock lock;
  const int rc = lock.Acquire(result.directory, platform::DirectoryLock::Mode::kShared);
  if (rc == platform::kDosOk) {
    // The stores share nothing: the activity store is checked on a thread
    // of its own beside the customer store.
    const auto check = [&directory, &options](const StoreSchema& schema) {
      StoreResult store = CheckStore(directory, schema, options);
      CountReportEntries(directory, schema, store);
      return store;
    };
    const StoreSchema activities = ActivitySchema();
    std::future<StoreResult> activityCheck =
        std::async(std::launch::async, check, std::cref(activities));
    result.stores.push_back(check(CustomerSchema()));
    result.stores.push_back(activityCheck.get());
    return result;
  }
  for (const StoreSchema& schema : {CustomerSchema(), ActivitySchema()}) {
    StoreResult store;
    store.name = schema.name;
    store.keys = schema.keyCount;
    store.listAll = options.listAll;
    store.NotChecked(rc == platform::kDosSharingViolation
                         ? "the data directory is in use by another program"
                         : "the data directory cannot be opened (DOS error " + std::to_string(rc) +
                               ")");
    result.stores.push_back(std::move(store));
  }
  return result;
}

}  // namespace storecheck
