// Benchmark of the read-only check against its peer: 1,000,000 customers and
// 100,000 activities, rebuilt by rekey's own steps, checked by dbcheck's
// library; the same records with the same keys as indexes in an SQLite
// database, checked by SQLite's full PRAGMA integrity_check. Both run in
// one process on the same (warm) files; reported are the first and the best
// of three runs of each and the ratio of the best times.
// Usage: bench_dbcheck [customers] [activities] [runs] [directory]
//   directory: kept afterwards; when it already holds the stores and the
//   peer database of an earlier run, they are checked again without being
//   built anew (a rebuild of a million customers takes minutes).
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "appdb/program_start.h"
#include "appdb/record_keys.h"
#include "appdb/startup.h"
#include "bench/old_data_files.h"
#include "bench/store_files.h"
#include "storecheck/check.h"
#include "engine/le.h"
#include "rekey/fix_steps.h"
#include "varrec/section_layout.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes its times from the steady clock, so a change of the system time during a run cannot
// distort them.
double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// sql may hold several statements; sqlite3_exec runs them in order and stops at the first that
// fails. The message is allocated by SQLite, so it goes back through sqlite3_free, which accepts
// null.
bool Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::printf("sqlite: %s: %s\n", sql, error ? error : "?");
  sqlite3_free(error);
  return false;
}

// A statement inserting (slot, record, keys...) for each live record.
class Loader {
 public:
  // The statement is prepared once and reused for each row. It must be finalized before its
  // connection is closed, as sqlite3_close refuses while a statement is open; BuildPeer therefore
  // keeps each Loader in an inner block.
  Loader(sqlite3* db, const char* sql) : db_(db) {
    sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  ~Loader() { sqlite3_finalize(stmt_); }
  bool Add(int64_t slot, const uint8_t* record, size_t length,
           const std::vector<std::string>& keys) {
    sqlite3_bind_int64(stmt_, 1, slot);
    // SQLite does not copy the record here, so the caller's bytes must stay unchanged until the
    // step below is done.
    sqlite3_bind_blob(stmt_, 2, record, static_cast<int>(length), SQLITE_STATIC);
    for (size_t k = 0; k < keys.size(); ++k) {
      // SQLite numbers parameters from 1, and slot and record take the first two, so keys[0] goes
      // to parameter 3 and a fourth key to 6. The text is copied at once.
      sqlite3_bind_text(stmt_, static_cast<int>(k) + 3, keys[k].data(),
                        static_cast<int>(keys[k].size()), SQLITE_TRANSIENT);
    }
    const bool ok = sqlite3_step(stmt_) == SQLITE_DONE;
    // A stepped statement takes new bindings only after a reset. The reset keeps the old values,
    // so each call must pass as many keys as the statement has key columns.
    sqlite3_reset(stmt_);
    if (!ok) std::printf("sqlite insert: %s\n", sqlite3_errmsg(db_));
    return ok;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

std::vector<std::string> Keys(storecheck::KeyBuilderFn build, const uint8_t* record, int count) {
  std::vector<std::string> keys;
  for (int k = 1; k <= count; ++k) keys.push_back(build(record, k));
  return keys;
}

// A file that cannot be opened gives an empty vector, and the slot loops of BuildPeer then run
// zero times.
std::vector<uint8_t> WholeFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The live records of the rebuilt data files into the peer database.
bool BuildPeer(const char* path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path, &db) != SQLITE_OK) return false;
  // With no rollback journal and no waiting for the disk the load is fast but cannot be undone.
  // The transaction begun here stays open until the COMMIT after the indexes.
  bool ok = Exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;") &&
            Exec(db,
                 "CREATE TABLE customers(slot INTEGER PRIMARY KEY, record BLOB NOT NULL,"
                 " k1 TEXT NOT NULL, k2 TEXT, k3 TEXT, k4 TEXT);"
                 "CREATE TABLE activities(slot INTEGER PRIMARY KEY, record BLOB NOT NULL,"
                 " k1 TEXT NOT NULL, k2 TEXT);");
  {
    const std::vector<uint8_t> data = WholeFile(bench::CustomerData().c_str());
    Loader add(db, "INSERT INTO customers VALUES (?, ?, ?, ?, ?, ?)");
    const uint32_t s = appdb::kCustomerRecordSize;
    // Slot 0 holds no record. The test asks for the whole slot, so an incomplete tail is left out:
    // a file of 3 * s + 10 bytes yields slots 1 and 2.
    for (size_t slot = 1; ok && (slot + 1) * s <= data.size(); ++slot) {
      const uint8_t* r = data.data() + slot * s;
      // A live record starts with four zero bytes; a slot with another value there is passed over.
      if (engine::GetI32(r) != 0) continue;
      ok = add.Add(static_cast<int64_t>(slot), r, s, Keys(appdb::BuildCustomerKey, r, 4));
    }
  }
  {
    const std::vector<uint8_t> data = WholeFile(bench::ActivityData().c_str());
    const uint32_t s = appdb::kActivitySectionLength;
    const size_t slots = data.size() / s;
    Loader add(db, "INSERT INTO activities VALUES (?, ?, ?, ?)");
    std::vector<uint8_t> record;
    for (size_t slot = 1; ok && slot < slots; ++slot) {
      const uint8_t* head = data.data() + slot * s;
      if (engine::GetI32(head) != 0) continue;
      // The first section gives its bytes from offset 0, a following one from offset 1, since its
      // first byte is not part of the record. Counts of 500 and 100 thus make a record of 600
      // bytes.
      record.assign(head, head + varrec::SectionCount(head, s));
      // A link of zero or below, or one past the last slot, ends the chain. Nothing here detects a
      // chain that returns to itself, so the links must be free of cycles.
      for (int32_t next = varrec::SectionNext(head, s);
           next > 0 && static_cast<size_t>(next) < slots;) {
        const uint8_t* c = data.data() + static_cast<size_t>(next) * s;
        record.insert(record.end(), c + 1, c + 1 + varrec::SectionCount(c, s));
        next = varrec::SectionNext(c, s);
      }
      ok = add.Add(static_cast<int64_t>(slot), record.data(), record.size(),
                   Keys(appdb::BuildActivityKey, record.data(), 2));
    }
  }
  // Indexing after the load sorts the finished rows once instead of updating six trees per insert.
  // The unique indexes also make the build fail when two records share a first key.
  ok = ok && Exec(db,
                  "CREATE UNIQUE INDEX customers_k1 ON customers(k1);"
                  "CREATE INDEX customers_k2 ON customers(k2);"
                  "CREATE INDEX customers_k3 ON customers(k3);"
                  "CREATE INDEX customers_k4 ON customers(k4);"
                  "CREATE UNIQUE INDEX activities_k1 ON activities(k1);"
                  "CREATE INDEX activities_k2 ON activities(k2);"
                  "COMMIT;");
  sqlite3_close(db);
  return ok;
}

// One full integrity check of the peer on a fresh connection; false unless
// it answers "ok".
bool PeerCheck(const char* path) {
  // A new connection starts with an empty page cache of its own, so each run reads the file
  // through the system again. Read-only opening also keeps a missing file from being created.
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
  // A sound database answers with the single row "ok", otherwise the rows describe faults, so the
  // first row decides. The column may be read only after SQLITE_ROW; a failed prepare leaves stmt
  // null, and the step then returns an error.
  bool ok = sqlite3_step(stmt) == SQLITE_ROW &&
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == "ok";
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return ok;
}

// On failure the error_code form returns the largest uintmax_t value instead of throwing.
uint64_t FileSize(const char* name) {
  std::error_code ignored;
  return std::filesystem::file_size(name, ignored);
}

struct Times {
  double first = 0;
  // Larger than any real time, so the first run replaces it.
  double best = 1e30;
};

}  // namespace

int main(int argc, char** argv) {
  const int customers = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int activities = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  // mkdtemp overwrites the X's in place, so this must be a writable array; it later names the
  // directory to remove.
  char pattern[] = "/tmp/bench_dbcheck_XXXXXX";
  const bool kept = argc > 4;
  if (kept) {
    std::error_code ignored;
    std::filesystem::create_directories(argv[4], ignored);
    if (chdir(argv[4]) != 0) return 1;
  } else if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) {
    return 1;
  }
  const char* peer = "peer.sqlite";
  // The peer is built last, so its presence stands for the stores too. On such a rerun the
  // customer and activity counts must equal those of the earlier run, because the check loop
  // compares them.
  if (!kept || !std::filesystem::exists(peer)) {
    auto t = Clock::now();
    bench::WriteOldCustomers(customers, /*distinctNumbers=*/true);
    bench::WriteOldActivities(activities);
    appdb::StartProgramParts();
    appdb::DatabaseStartUp(&appdb::EmsPoolRequest, &appdb::HeapToUse, appdb::VarRecordSize);
    const rekey::StepResult c = rekey::FixCustomers();
    const rekey::StepResult a = rekey::FixActivities();
    // The stores must be closed before BuildPeer and the check read their files directly, and this
    // happens even when a rebuild step failed.
    appdb::DatabaseShutDown();
    std::printf("\n");
    if (!c.ok || !a.ok) {
      std::printf("rebuild failed: %d %d\n", c.error, a.error);
      return 1;
    }
    std::printf("rebuilt %d customers, %d activities in %.1f s\n", customers, activities, Since(t));
    t = Clock::now();
    std::filesystem::remove(peer);
    if (!BuildPeer(peer)) return 1;
    std::printf("peer database built in %.1f s\n", Since(t));
  }
  std::printf(
      "files: %s %llu, %s %llu, %s %llu, %s %llu bytes;"
      " %s %llu bytes\n",
      bench::CustomerData().c_str(),
      static_cast<unsigned long long>(FileSize(bench::CustomerData().c_str())),
      bench::CustomerIndex().c_str(),
      static_cast<unsigned long long>(FileSize(bench::CustomerIndex().c_str())),
      bench::ActivityData().c_str(),
      static_cast<unsigned long long>(FileSize(bench::ActivityData().c_str())),
      bench::ActivityIndex().c_str(),
      static_cast<unsigned long long>(FileSize(bench::ActivityIndex().c_str())), peer,
      static_cast<unsigned long long>(FileSize(peer)));

  Times ours;
  Times theirs;
  for (int run = 0; run < runs; ++run) {
    auto t = Clock::now();
    const storecheck::CheckResult result = storecheck::CheckDatabases(".");
    const double s = Since(t);
    // Comparing the record counts as well ensures that the time measured covers all the records
    // asked for.
    if (result.ExitCode() != storecheck::kExitSound || result.stores[0].records != customers ||
        result.stores[1].records != activities) {
      std::printf("dbcheck did not find the stores sound\n");
      return 1;
    }
    ours.first = run == 0 ? s : ours.first;
    ours.best = std::min(ours.best, s);
    t = Clock::now();
    if (!PeerCheck(peer)) {
      std::printf("integrity_check did not answer ok\n");
      return 1;
    }
    const double p = Since(t);
    theirs.first = run == 0 ? p : theirs.first;
    theirs.best = std::min(theirs.best, p);
  }
  std::printf("dbcheck (both stores)          first %7.3f s  best %7.3f s\n", ours.first,
              ours.best);
  std::printf("SQLite PRAGMA integrity_check  first %7.3f s  best %7.3f s\n", theirs.first,
              theirs.best);
  // Above 1 dbcheck is faster: best times of 3.0 s and 1.5 s give 2.00.
  std::printf("ratio (SQLite / dbcheck, best)  %.2f\n", theirs.best / ours.best);
  rusage usage{};
  // The peak covers the whole process, including the rebuild and the peer's construction when this
  // run did them.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident set %ld KiB\n", usage.ru_maxrss);
  if (!kept) {
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
  }
  return 0;
}
