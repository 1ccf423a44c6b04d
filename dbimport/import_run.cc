// The import (import_run.h): the checks that touch nothing (the layout,
// the lock, the file names, the databases there or not, their soundness),
// the first pass over the input (every row converted and checked, the
// unique keys gathered), the keys against the stores and within the input,
// and only then the writes: the second pass converts every row again (its
// record checked to be the one the first pass saw) and adds it through the
// engine with every key. A failure during the writes leaves the store
// marked as not closed, as the engine's failure rules leave it.
#include "dbimport/import_run.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "appdb/backup.h"
#include "appdb/copy_run.h"
#include "appdb/error_meanings.h"
#include "appdb/errors.h"
#include "appdb/record_keys.h"
#include "appdb/records.h"
#include "appdb/schema.h"
#include "appdb/startup.h"
#include "dbimport/record_encoder.h"
#include "engine/engine.h"
#include "engine/status.h"
#include "engine/store_format.h"
#include "exchange/cp437.h"
#include "exchange/layout_file.h"
#include "exchange/progress.h"
#include "platform/directory_lock.h"
#include "platform/signals.h"
#include "platform/status_line.h"
#include "storecheck/soundness.h"
#include "storecheck/store_schema.h"
#include "storecheck/words.h"
#include "varrec/chained_records.h"
#include "varrec/section_layout.h"

namespace dbimport {

namespace {

using engine::RecordStore;
using engine::RecRef;
using storecheck::Thousands;

constexpr std::string_view kProgramName = "dbimport";
// Lines listed of each kind (rows that cannot be encoded, activities
// without a customer); rows with a taken key are all listed.
constexpr size_t kListedPerKind = 20;
constexpr size_t kLongestKey1 = appdb::kActivityKeyWidth;

std::string Rows(int64_t n) { return storecheck::Counted(n, "row", "rows"); }

uint64_t Hash(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (const char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 1099511628211ull;
  }
  return h ^ bytes.size();
}

// Key 1 of a record, zero-padded (a key holds no zero byte), and its row.
struct KeyEntry {
  std::array<char, kLongestKey1> key{};
  int32_t row = 0;  // from 1
};

std::string Printable(std::string_view bytes) {
  std::string out;
  exchange::AppendCp437AsUtf8(exchange::TrimTrailingBlanks(bytes), &out);
  return out;
}

// What is imported of one table into its store.
struct Job {
  std::string table;       // "customers"
  bool customers = true;
  std::string_view store;  // "CUSTDB"
  exchange::TableLayout layout;
  std::string where;       // where the input is
  int64_t read = 0;
  int64_t added = 0;
  int64_t refused = 0;     // rows that cannot be imported
  int64_t skipped = 0;     // rows whose unique key was taken (--skip-duplicates)
  int64_t passed = 0;      // dropped tables: entries that hold no record
  std::vector<uint8_t> passedRows;  // 1: the row holds no record (not added)
  std::vector<uint64_t> hashes;  // the record of each row, as the first pass made it
  std::vector<uint8_t> skip;     // 1: the row is not added
  std::vector<KeyEntry> keys;    // key 1 of every row
};

class Import {
 public:
  Import(const ImportOptions& options, std::FILE* out, std::FILE* err)
      : options_(options), out_(out), err_(err) {}
  int Run();

 private:
  void Error(const std::string& line) {
    platform::ClearStatusLine();
    std::fprintf(err_, "dbimport: %s\n", line.c_str());
  }
  int Finish(int code);
  int CannotRun(const std::string& line) {
    Error(line + "; nothing was written");
    return Finish(kExitCannotRun);
  }
  bool ReadTable(Job& job, std::string* error);
  void FindTakenKeys(Job& job, RecordStore* store);
  void FindOrphans(Job& activities, const Job* customers, RecordStore* customerStore);
  bool WriteSkipReport(std::string* error);
  // Adds the rows of a job; false after a failure (message written).
  bool WriteTable(Job& job, RecordStore* store);
  // After a failed write or close: the store released marked as not
  // closed, and what to do.
  int WriteFailed(Job& job, RecordStore** store, const std::string& what);
  // A signal came while the rows were written (held from the first write):
  // the line that says so and what to do, the summary, and the end as the
  // signal ends a program (128 + N). Before the job's first write (started
  // false) its store is closed untouched; after it, the store is released
  // marked as not closed, as a failed write leaves it.
  [[noreturn]] void Interrupted(Job& job, RecordStore** store, bool started);
  void PrintSummary();

  const ImportOptions& options_;
  std::FILE* out_;
  std::FILE* err_;
  std::unique_ptr<RowSource> source_;
  std::vector<Job> jobs_;
  std::vector<std::string> refusals_;   // rows that cannot be imported (first ones)
  std::vector<std::string> taken_;      // rows whose unique key is taken
  std::vector<std::string> passedOver_;  // dropped entries that hold no record (first ones)
  int64_t orphanCount_ = 0;
  std::vector<std::string> orphans_;
  std::string record_;
  Row row_;
  bool backupMade_ = false;
  int signal_ = 0;  // the signal that ended the writes, 0 none
};

int Import::Finish(int code) {
  if (options_.summaryPath.empty()) return code;
  std::string json = "{\"exitCode\": " + std::to_string(signal_ != 0 ? 128 + signal_ : code) +
                     ", \"interrupted\": " + (signal_ != 0 ? "true" : "false") +
                     ", \"signal\": " + (signal_ != 0 ? std::to_string(signal_) : "null") +
                     ", \"tables\": [";
  for (size_t i = 0; i < jobs_.size(); ++i) {
    const Job& j = jobs_[i];
    json += std::string(i > 0 ? ", " : "") + "{\"table\": \"" + j.table + "\", \"store\": \"" +
            std::string(j.store) + "\", \"read\": " + std::to_string(j.read) +
            ", \"added\": " + std::to_string(j.added) +
            ", \"refused\": " + std::to_string(j.refused) +
            ", \"skipped\": " + std::to_string(j.skipped) +
            ", \"passedOver\": " + std::to_string(j.passed) + "}";
  }
  json += "], \"activitiesWithoutCustomer\": " + std::to_string(orphanCount_) +
          ", \"backupMade\": " + (backupMade_ ? "true" : "false") + "}\n";
  std::FILE* f = std::fopen(options_.summaryPath.c_str(), "w");
  if (f == nullptr || std::fputs(json.c_str(), f) < 0 || std::fclose(f) != 0) {
    Error(options_.summaryPath + ": the summary could not be written");
    if (code == kExitImported) code = kExitCannotRun;
  }
  return code;
}

bool Import::ReadTable(Job& job, std::string* error) {
  if (!source_->Open(job.table, error)) return false;
  RecordEncoder encoder;
  std::string why;
  if (source_->columns().empty() || source_->malformed()) {
    // No rows (a JSON Lines file without one), or a first row that is
    // malformed: the table's only row, refused.
    if (source_->malformed() && !source_->Next(&row_, error)) {
      ++job.read;
      ++job.refused;
      if (refusals_.size() < kListedPerKind) refusals_.push_back(*error);
      error->clear();
    }
    job.skip.assign(static_cast<size_t>(job.read), 1);
    job.passedRows = job.skip;
    job.hashes.assign(static_cast<size_t>(job.read), 0);
    job.keys.assign(static_cast<size_t>(job.read), KeyEntry{});
    return true;
  }
  if (!encoder.Bind(job.layout, source_->columns(), source_->typed(), &why)) {
    *error = job.where + ": " + why;
    return false;
  }
  exchange::Progress progress(options_.progress, "reading " + job.table);
  progress.Start(std::string(job.store), 0);
  const uint32_t keyOffset = job.customers ? appdb::kCustomerNumberOffset
                                           : appdb::kActivityKeyOffset;
  const uint32_t keyWidth = job.customers ? appdb::kCustomerNumberWidth
                                          : appdb::kActivityKeyWidth;
  while (source_->Next(&row_, error)) {
    ++job.read;
    job.passedRows.push_back(0);
    if (!encoder.Importable(row_, &why)) {
      ++job.passed;
      job.passedRows.back() = 1;
      if (passedOver_.size() < kListedPerKind) {
        passedOver_.push_back(job.where + ", row " + std::to_string(source_->row()) + ": " +
                              why + "; passed over");
      }
      job.hashes.push_back(0);
      job.keys.push_back(KeyEntry{});
      progress.Step(job.read);
      continue;
    }
    if (!encoder.Encode(row_, &record_, &why)) {
      ++job.refused;
      if (refusals_.size() < kListedPerKind) {
        refusals_.push_back(job.where + ", row " + std::to_string(source_->row()) + ", " + why);
      }
      job.hashes.push_back(0);
    } else {
      job.hashes.push_back(Hash(record_));
    }
    KeyEntry e;
    if (record_.size() >= keyOffset + keyWidth) {
      std::memcpy(e.key.data(), record_.data() + keyOffset, keyWidth);
    }
    e.row = static_cast<int32_t>(job.read);
    job.keys.push_back(e);
    progress.Step(job.read);
  }
  progress.Erase();
  if (!error->empty() && source_->malformed()) {
    // The rest of the table cannot be read past a malformed row.
    ++job.refused;
    if (refusals_.size() < kListedPerKind) refusals_.push_back(*error);
    error->clear();
  }
  if (!error->empty()) return false;
  job.skip = job.passedRows;  // rows that hold no record are not added
  return true;
}

void Import::FindTakenKeys(Job& job, RecordStore* store) {
  const size_t width = job.customers ? appdb::kCustomerNumberWidth : appdb::kActivityKeyWidth;
  const char* what = job.customers ? "customer number" : "activity key";
  std::vector<KeyEntry> sorted;
  sorted.reserve(job.keys.size());
  for (size_t i = 0; i < job.keys.size(); ++i) {
    if (!job.passedRows[i]) sorted.push_back(job.keys[i]);
  }
  std::sort(sorted.begin(), sorted.end(), [](const KeyEntry& a, const KeyEntry& b) {
    return a.key != b.key ? a.key < b.key : a.row < b.row;
  });
  const auto line = [&](const KeyEntry& e, const std::string& why) {
    taken_.push_back(job.where + ", row " + std::to_string(e.row) + ": " + what + " \"" +
                     Printable(std::string_view(e.key.data(), width)) + "\" " + why);
  };
  std::vector<std::pair<int32_t, std::string>> found;
  for (size_t i = 0; i < sorted.size();) {
    size_t end = i + 1;
    while (end < sorted.size() && sorted[end].key == sorted[i].key) ++end;
    const std::string_view key(sorted[i].key.data(), width);
    RecRef at = 0;
    bool inStore = false;
    if (store != nullptr) {
      engine::LookupKey(store, 1, &at, key);
      inStore = engine::EngineOk;
      engine::ResetStatus();
    }
    for (size_t k = i; k < end; ++k) {
      const KeyEntry& e = sorted[k];
      if (inStore) {
        found.emplace_back(e.row, "is in " + std::string(job.store) + " already (record " +
                                      std::to_string(at) + ")");
      } else if (k > i) {
        found.emplace_back(e.row, "is also in row " + std::to_string(sorted[i].row));
      } else {
        continue;
      }
      job.skip[static_cast<size_t>(e.row - 1)] = 1;
      ++job.skipped;
    }
    i = end;
  }
  std::sort(found.begin(), found.end());
  for (const auto& [row, why] : found) {
    KeyEntry e = job.keys[static_cast<size_t>(row - 1)];
    line(e, why);
  }
}

void Import::FindOrphans(Job& activities, const Job* customers, RecordStore* customerStore) {
  std::vector<std::array<char, appdb::kCustomerNumberWidth>> held;
  if (customers != nullptr) {
    for (size_t i = 0; i < customers->keys.size(); ++i) {
      if (customers->skip[i]) continue;
      std::array<char, appdb::kCustomerNumberWidth> k;
      std::memcpy(k.data(), customers->keys[i].key.data(), k.size());
      held.push_back(k);
    }
    std::sort(held.begin(), held.end());
  }
  for (size_t i = 0; i < activities.keys.size(); ++i) {
    if (activities.skip[i]) continue;
    std::array<char, appdb::kCustomerNumberWidth> k;
    std::memcpy(k.data(), activities.keys[i].key.data(), k.size());
    if (std::binary_search(held.begin(), held.end(), k)) continue;
    if (customerStore != nullptr) {
      RecRef at = 0;
      engine::LookupKey(customerStore, 1, &at, std::string_view(k.data(), k.size()));
      const bool found = engine::EngineOk;
      engine::ResetStatus();
      if (found) continue;
    }
    if (++orphanCount_ <= static_cast<int64_t>(kListedPerKind)) {
      orphans_.push_back("  row " + std::to_string(activities.keys[i].row) +
                         ": customer number \"" +
                         Printable(std::string_view(k.data(), k.size())) + "\"");
    }
  }
}

bool Import::WriteSkipReport(std::string* error) {
  std::string text;
  for (const std::string& t : taken_) text += t + "\n";
  std::FILE* f = std::fopen(options_.skipReport.c_str(), "w");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
      std::fflush(f) != 0 || ::fsync(fileno(f)) != 0) {
    *error = options_.skipReport + ": " + std::strerror(errno);
    if (f != nullptr) std::fclose(f);
    return false;
  }
  if (std::fclose(f) != 0) {
    *error = options_.skipReport + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

int Import::WriteFailed(Job& job, RecordStore** store, const std::string& what) {
  if (!engine::EngineOk) {
    const int code = engine::EngineError;
    Error(std::string(job.store) + ": " + what + " after " + Thousands(job.added) + " of " +
          Rows(job.read - job.skipped - job.passed) + " added, error " + std::to_string(code) + ": " +
          appdb::ErrorMeaning(code));
  }
  if (*store != nullptr) engine::ReleaseStoreNotClosed(store);
  if (backupMade_) {
    Error(std::string(job.store) + " is marked as not closed: restore the backup from " +
          options_.backupDir + " (copy its files over the data directory), or run rekey to " +
          "repair it (it keeps the records added)");
    return kExitWriteFailedBackup;
  }
  Error(std::string(job.store) + " is marked as not closed: run rekey to repair it (it keeps "
        "the records added)");
  return kExitWriteFailed;
}

void Import::Interrupted(Job& job, RecordStore** store, bool started) {
  signal_ = platform::PendingSignal();
  std::string line = "interrupted by " + platform::SignalName(signal_) +
                     (started ? " while adding the rows of " : " before adding the rows of ") +
                     job.where + " to " + std::string(job.store);
  for (const Job& j : jobs_) {
    if (&j != &job && j.added > 0) {
      line += "; " + std::string(j.store) + " has its " + Rows(j.added) + " added and is closed";
    }
  }
  int code = kExitImported;
  if (started) {
    Error(line);
    code = WriteFailed(job, store, "");
  } else {
    engine::CloseStore(store);
    Error(line + "; " + std::string(job.store) + " is as it was");
  }
  Finish(code);
  platform::EndBySignal(signal_);
}

bool Import::WriteTable(Job& job, RecordStore* store) {
  std::string error, why;
  if (!source_->Open(job.table, &error)) {
    Error(error);
    return false;
  }
  RecordEncoder encoder;
  if (!encoder.Bind(job.layout, source_->columns(), source_->typed(), &why)) {
    Error(job.where + ": " + why);
    return false;
  }
  // The store is marked as not closed on disk before its first record, and
  // stays so until its close has written every index page: no later run
  // reads its index file before then (rekey rebuilds the index of a store
  // so marked), so the index writes wait in memory until the close.
  engine::MarkStoreNotClosed(store);
  if (!engine::EngineOk) return false;
  engine::HoldIndexWrites(store);

  // The records, appended in runs where the store appends (the sections of
  // a chained record follow one another, so their numbers are known before
  // they are written); their numbers kept for the keys.
  exchange::Progress progress(options_.progress, "importing");
  progress.Start(std::string(job.store), job.read - job.skipped - job.passed);
  std::vector<RecRef> refs;
  refs.reserve(static_cast<size_t>(job.read - job.skipped - job.passed));
  appdb::CopyRun run(store, false);
  const varrec::SectionSink toRun = [&run](const uint8_t* section) {
    const RecRef number = run.NextNumber();
    return run.Add(section) ? number : 0;
  };
  int64_t row = 0;
  while (source_->Next(&row_, &error)) {
    if (platform::PendingSignal() != 0) return false;
    ++row;
    if (row <= job.read && job.passedRows[static_cast<size_t>(row - 1)] &&
        !encoder.Importable(row_, &why)) {
      continue;
    }
    if (row > job.read || job.passedRows[static_cast<size_t>(row - 1)] ||
        !encoder.Encode(row_, &record_, &why) ||
        Hash(record_) != job.hashes[static_cast<size_t>(row - 1)]) {
      Error(job.where + ", row " + std::to_string(row) +
            ": the input changed while it was imported");
      return false;
    }
    if (job.skip[static_cast<size_t>(row - 1)]) continue;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(record_.data());
    RecRef ref = 0;
    if (job.customers && run.NextNumber() != 0) {
      ref = run.NextNumber();
      if (!run.Add(data)) return false;
    } else if (job.customers) {
      engine::InsertRecord(store, &ref, data);
    } else if (run.NextNumber() != 0) {
      ref = varrec::PutChainedRecord(store, data, static_cast<uint16_t>(record_.size()), toRun);
    } else {
      ref = varrec::InsertChainedRecord(store, data, static_cast<uint16_t>(record_.size()));
    }
    if (!engine::EngineOk) return false;
    refs.push_back(ref);
    progress.Step(static_cast<int64_t>(refs.size()));
  }
  if (!error.empty() || row != job.read) {
    Error(error.empty() ? job.where + ": the input changed while it was imported" : error);
    return false;
  }
  if (!run.Flush()) return false;

  // Every key, one key after the other (each tree's pages stay near), of
  // the records read back from the store.
  const int keys = job.customers ? appdb::kCustomerKeyCount : appdb::kActivityKeyCount;
  std::vector<uint8_t> buffer(job.customers ? appdb::kCustomerRecordSize
                                            : varrec::kMaxChainedLength);
  for (int k = 1; k <= keys; ++k) {
    exchange::Progress keyProgress(options_.progress, "key " + std::to_string(k));
    keyProgress.Start(std::string(job.store), static_cast<int64_t>(refs.size()));
    int64_t done = 0;
    for (const RecRef ref : refs) {
      if (platform::PendingSignal() != 0) return false;
      if (job.customers) {
        engine::ReadRecord(store, ref, buffer.data(), false);
      } else {
        varrec::ReadChainedRecord(store, ref, buffer.data());
      }
      if (!engine::EngineOk) return false;
      const std::string key = job.customers ? appdb::BuildCustomerKey(buffer.data(), k)
                                            : appdb::BuildActivityKey(buffer.data(), k);
      engine::InsertKey(store, k, ref, key);
      if (!engine::EngineOk) return false;
      keyProgress.Step(++done);
    }
  }
  job.added = static_cast<int64_t>(refs.size());
  engine::StopHoldingIndexWrites(store);
  return engine::EngineOk;
}

void Import::PrintSummary() {
  for (const Job& j : jobs_) {
    std::fprintf(out_, "%s: %s read from %s, %s added to %s", j.table.c_str(),
                 Rows(j.read).c_str(), j.where.c_str(), Thousands(j.added).c_str(),
                 std::string(j.store).c_str());
    if (j.refused > 0) std::fprintf(out_, ", %s refused", Thousands(j.refused).c_str());
    if (j.skipped > 0) {
      std::fprintf(out_, ", %s skipped (key taken; listed in %s)", Thousands(j.skipped).c_str(),
                   options_.skipReport.c_str());
    }
    if (j.passed > 0) {
      std::fprintf(out_, ", %s passed over (entries that hold no record)",
                   Thousands(j.passed).c_str());
    }
    std::fprintf(out_, "\n");
  }
  if (orphanCount_ > 0) {
    std::fprintf(out_,
                 "activities with a customer number that CUSTDB does not hold: %s "
                 "(added all the same)\n",
                 Thousands(orphanCount_).c_str());
    for (const std::string& o : orphans_) std::fprintf(out_, "%s\n", o.c_str());
    if (orphanCount_ > static_cast<int64_t>(kListedPerKind)) {
      std::fprintf(out_, "  and %s more\n",
                   Thousands(orphanCount_ - static_cast<int64_t>(kListedPerKind)).c_str());
    }
  }
  std::fflush(out_);
}

int Import::Run() {
  exchange::LayoutFile layout;
  if (!options_.layoutPath.empty()) {
    if (std::string e = exchange::ReadLayoutFile(options_.layoutPath, &layout); !e.empty()) {
      Error("layout " + e + "; nothing was written");
      return kExitCannotRun;
    }
  }

  if (!options_.backupDir.empty()) {
    if (const std::string why = appdb::BackupDirectoryRefusal(options_.backupDir);
        !why.empty()) {
      Error("no backup can be made: " + why + "; nothing was written");
      return kExitCannotRun;
    }
  }

  // The data directory is held exclusively from here to the end; a file
  // name with several spellings is refused before any file is opened.
  appdb::LockDataDirectory(kProgramName, platform::DirectoryLock::Mode::kExclusive);
  std::vector<appdb::NeededName> names;
  for (std::string_view store : {appdb::kCustomerStoreName, appdb::kActivityStoreName}) {
    appdb::AddStoreNames(
        store, {engine::kDataExtension, engine::kIndexExtension, engine::kJournalExtension}, true,
        &names);
  }
  appdb::RefuseNamesDifferingInCase(kProgramName, names);

  const std::string prefix = options_.dropped ? "dropped_" : "";
  if (options_.customers) {
    Job j;
    j.table = prefix + "customers";
    j.customers = true;
    j.store = appdb::kCustomerStoreName;
    j.layout = exchange::CustomerTable(layout.customers);
    if (options_.dropped) j.layout = exchange::DroppedTable(j.layout);
    jobs_.push_back(std::move(j));
  }
  if (options_.activities) {
    Job j;
    j.table = prefix + "activities";
    j.customers = false;
    j.store = appdb::kActivityStoreName;
    j.layout = exchange::ActivityTable(layout.activities);
    if (options_.dropped) j.layout = exchange::DroppedTable(j.layout);
    jobs_.push_back(std::move(j));
  }

  // The databases: new ones with --create (none of their files may be
  // there), else both there and sound.
  for (std::string_view store : {appdb::kCustomerStoreName, appdb::kActivityStoreName}) {
    if (options_.create && appdb::DatabaseFilesExist(store, true)) {
      return CannotRun(appdb::VoErrors.ErrorDetail +
                       " exists already (--create makes new databases only)");
    }
    if (!options_.create && !appdb::DatabaseFilesExist(store, false)) {
      return CannotRun(appdb::VoErrors.ErrorDetail +
                       " is missing (--create makes new empty databases)");
    }
  }
  if (!options_.create) {
    int code = kExitImported;
    for (const storecheck::StoreSchema& schema :
         {storecheck::CustomerSchema(), storecheck::ActivitySchema()}) {
      const storecheck::Soundness s = storecheck::CheckSoundness(".", schema);
      for (size_t i = 0; i < s.problems.size() && i < kListedPerKind; ++i) {
        // A problem that names its store itself (a rebuild in progress)
        // is given as it is.
        const std::string& p = s.problems[i];
        Error(p.starts_with(schema.name + ": ") ? p : schema.name + ": " + p);
      }
      if (!s.problems.empty()) {
        Error(schema.name + " is not sound: run rekey first to repair it; nothing was written");
        code = kExitNotSound;
      }
    }
    if (code != kExitImported) return Finish(code);
  }

  source_ = MakeRowSource(options_.format, options_.source);
  // A table of dropped records is there only where its store had a report.
  if (options_.dropped) {
    std::erase_if(jobs_, [&](const Job& j) { return !source_->HasTable(j.table); });
    if (jobs_.empty()) {
      return CannotRun(source_->Where("dropped_customers") + " and " +
                       source_->Where("dropped_activities") + " are not there (dbexport "
                       "writes them where a store has a rebuild report)");
    }
  }
  for (Job& j : jobs_) {
    j.where = source_->Where(j.table);
    if (!source_->HasTable(j.table)) {
      return CannotRun(j.where + " is not there (--customers-only or --activities-only "
                       "imports one table)");
    }
  }

  // The engine starts; the stores are opened read-only for the checks of
  // the keys (nothing is written before every row has been checked).
  appdb::RunFailureExitCode = kExitCannotRun;
  appdb::DatabaseStartUp(&appdb::EmsPoolRequest, &appdb::HeapToUse, appdb::VarRecordSize);
  RecordStore* stores[2] = {nullptr, nullptr};  // CUSTDB, ACTDB
  if (!options_.create) {
    const std::string_view storeNames[2] = {appdb::kCustomerStoreName,
                                            appdb::kActivityStoreName};
    for (int s = 0; s < 2; ++s) {
      if (!appdb::OpenDatabase(&stores[s], storeNames[s], false, appdb::kOpenModeReadOnly)) {
        return CannotRun(std::string(storeNames[s]) + " cannot be opened (error " +
                         appdb::VoErrors.ErrorDetail + ")");
      }
    }
  }

  for (Job& j : jobs_) {
    std::string error;
    if (!ReadTable(j, &error)) return CannotRun(error);
  }
  Job* customerJob = nullptr;
  Job* activityJob = nullptr;
  for (Job& j : jobs_) (j.customers ? customerJob : activityJob) = &j;
  if (!refusals_.empty()) {
    int64_t refused = 0;
    for (const std::string& r : refusals_) Error(r);
    for (const Job& j : jobs_) refused += j.refused;
    if (refused > static_cast<int64_t>(refusals_.size())) {
      Error("and " + Rows(refused - static_cast<int64_t>(refusals_.size())) + " more");
    }
    Error(Rows(refused) + " cannot be imported; nothing was written");
    return Finish(kExitRowsRefused);
  }
  for (Job& j : jobs_) FindTakenKeys(j, stores[j.customers ? 0 : 1]);
  if (!taken_.empty() && options_.skipReport.empty()) {
    for (const std::string& t : taken_) Error(t);
    Error(Rows(static_cast<int64_t>(taken_.size())) +
          " with a unique key that is taken (--skip-duplicates FILE adds the others and "
          "lists these); nothing was written");
    for (Job& j : jobs_) {
      j.refused = j.skipped;
      j.skipped = 0;
    }
    return Finish(kExitRowsRefused);
  }
  if (!options_.skipReport.empty()) {
    std::string error;
    if (!WriteSkipReport(&error)) return CannotRun(error);
  }
  if (activityJob != nullptr) FindOrphans(*activityJob, customerJob, stores[0]);
  // The keys are not needed again: their memory goes back to the system
  // before the writes, which hold the index pages in memory.
  for (Job& j : jobs_) std::vector<KeyEntry>().swap(j.keys);
  ::malloc_trim(0);

  // The backup, before the first write.
  if (!options_.backupDir.empty()) {
    const appdb::BackupOutcome o = appdb::MakeBackup(options_.backupDir, appdb::DatabaseFileNames());
    if (!o.ok) return CannotRun("the backup into " + options_.backupDir + " failed: " + o.why);
    backupMade_ = true;
    Error("backup of " + std::to_string(o.files.size()) + " files (" + Thousands(
              static_cast<int64_t>(o.bytes)) + " bytes) made and checked in " +
          options_.backupDir);
  }

  // The first write: the new databases, or the stores opened for writing.
  // From here a signal is acted on at the next row (Interrupted).
  platform::HoldSignals(true);
  if (options_.create &&
      !appdb::CreateDatabases(appdb::kCustomerStoreName, appdb::kActivityStoreName)) {
    return CannotRun("the new databases could not be made (" + appdb::VoErrors.ErrorDetail +
                     ")");
  }
  {
    const std::string_view storeNames[2] = {appdb::kCustomerStoreName,
                                            appdb::kActivityStoreName};
    for (int s = 0; s < 2; ++s) {
      if (stores[s] != nullptr) engine::CloseStore(&stores[s]);
      const Job* job = s == 0 ? customerJob : activityJob;
      if (job == nullptr || job->read - job->skipped - job->passed == 0) continue;  // not written
      if (!appdb::OpenDatabase(&stores[s], storeNames[s], false, 0)) {
        return CannotRun(std::string(storeNames[s]) + " cannot be opened (error " +
                         appdb::VoErrors.ErrorDetail + ")");
      }
    }
  }

  // The writes: each store closed (and so committed) once its rows are in.
  for (int s = 0; s < 2; ++s) {
    Job* job = s == 0 ? customerJob : activityJob;
    if (stores[s] == nullptr) continue;  // nothing to add
    if (platform::PendingSignal() != 0) Interrupted(*job, &stores[s], false);
    if (!WriteTable(*job, stores[s])) {
      if (engine::EngineOk && platform::PendingSignal() != 0) Interrupted(*job, &stores[s], true);
      return Finish(WriteFailed(*job, &stores[s], "writing failed"));
    }
    engine::CloseStore(&stores[s]);
    if (!engine::EngineOk) {
      return Finish(WriteFailed(*job, &stores[s], "closing failed"));
    }
  }
  appdb::DatabaseShutDown();
  for (const std::string& p : passedOver_) Error(p);
  PrintSummary();
  int64_t skipped = 0;
  for (const Job& j : jobs_) skipped += j.skipped;
  return Finish(skipped > 0 ? kExitSkipped : kExitImported);
}

}  // namespace

int RunImport(const ImportOptions& options, std::FILE* out, std::FILE* err) {
  Import i(options, out, err);
  return i.Run();
}

}  // namespace dbimport
