// The check of one store and of both databases (check.h): the files are
// found as the engine finds them (the store's names with the extensions
// "_DA", "_IX" and "_DI", case ignored as on DOS; a name with several
// spellings and none exactly the store's leaves the store not checked),
// opened read-only, and checked in the order data file, index file, records
// against keys, with the data directory's lock held shared.
#include <sys/stat.h>

#include <vector>

#include "appdb/name_case_check.h"
#include "dbcheck/check.h"
#include "dbcheck/store_check.h"
#include "dbcheck/words.h"
#include "engine/dos_file.h"
#include "platform/directory_lock.h"
#include "platform/dos_calls.h"

namespace dbcheck {

namespace {

std::string InDirectory(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The host path of a store file, matched as the engine matches it.
std::string HostPathOf(const std::string& directory, const std::string& name) {
  return platform::HostPath(InDirectory(directory, name).c_str());
}

// A journal beside the store means an operation was cut short: the next
// open rolls it back. It is reported, never replayed.
void CheckJournal(StoreCheck& c, const std::string& directory) {
  const std::string name = engine::ForceExtension(c.schema.name, "_DI");
  const std::string path = HostPathOf(directory, name);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  const auto size = static_cast<int64_t>(st.st_size);
  c.Report(ProblemKind::kJournal, 0, 0, 0,
           "the journal file " + name + " (" + Counted(size, "byte", "bytes") +
               ") was left beside the store: " +
               (size > 1 ? "a roll-back of an unfinished operation is pending"
                         : "it holds no before-images, the next open removes it"));
}

}  // namespace

StoreResult CheckStore(const std::string& directory, const StoreSchema& schema) {
  StoreResult result;
  result.name = schema.name;
  result.keys = schema.keyCount;
  StoreCheck c(schema, result);
  c.dataName = engine::ForceExtension(schema.name, "_DA");
  c.indexName = engine::ForceExtension(schema.name, "_IX");
  std::vector<appdb::NeededName> names;
  appdb::AddStoreNames(schema.name, {"_DA", "_IX", "_DI"}, false, &names);
  if (const std::vector<std::string> spellings = appdb::NamesDifferingInCase(directory, names);
      !spellings.empty()) {
    result.NotChecked(appdb::NamesDifferingInCaseLine(spellings));
    return result;
  }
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
  CheckJournal(c, directory);
  if (!CheckDataFile(c)) return result;
  CheckIndexFile(c);
  if (result.verdict == Verdict::kNotChecked) return result;
  MatchRecordsToKeys(c);
  return result;
}

CheckResult CheckDatabases(const std::string& directory) {
  CheckResult result;
  result.directory = directory.empty() ? "." : directory;
  // The directory is held shared for the whole check, so that no program
  // that changes the files (they hold it exclusive) runs meanwhile.
  platform::DirectoryLock lock;
  const int rc = lock.Acquire(result.directory, platform::DirectoryLock::Mode::kShared);
  for (const StoreSchema& schema : {CustomerSchema(), ActivitySchema()}) {
    if (rc == platform::kDosOk) {
      result.stores.push_back(CheckStore(directory, schema));
      CountReportEntries(directory, schema, result.stores.back());
      continue;
    }
    StoreResult store;
    store.name = schema.name;
    store.keys = schema.keyCount;
    store.NotChecked(rc == platform::kDosSharingViolation
                         ? "the data directory is in use by another program"
                         : "the data directory cannot be opened (DOS error " + std::to_string(rc) +
                               ")");
    result.stores.push_back(std::move(store));
  }
  return result;
}

}  // namespace dbcheck
