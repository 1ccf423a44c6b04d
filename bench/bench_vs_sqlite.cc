// Benchmark of the whole rekey job against SQLite doing the same job on the
// same records, and against the machine's floor, at several sizes.
//
// For each size it makes a sample database (sampledb, with its damage), then
// times, each in a child process of its own (so that each has its own peak
// resident set):
//   rekey       rekey's main flow as the program runs it (the program's
//               start, the page pool in expanded memory, the answer "Y" on
//               standard input), with the time of each rebuild phase; or,
//               with --program, the built rekey itself (total only)
//   rekey heap  the same on a machine without expanded memory (8 page
//               buffers on the heap), with --heap-pool
//   SQLite      the same job on the same records: every live customer and
//               every readable activity loaded, the same keys built by the
//               same key builders, the duplicates of each unique key listed
//               (and left out, the first record of a key kept, as rekey
//               does); WAL journal, synchronous NORMAL; once with the
//               indexes built after the load, once with them declared first
//   floor       reading and writing both data files once (1 MiB blocks,
//               one fsync per file); and the key insertions of the key phase
//               (the same keys in the same order) into ordered trees held in
//               memory
// and prints the times, the ratio of rekey to each SQLite mode, the phases
// against the floor, and at the end the growth from the smallest to the
// largest size against n log n.
//
// Usage: bench_vs_sqlite [options]
//   --sizes N,N,...   customers per size (default 100000,300000,1000000)
//   --large           adds 4,000,000 customers
//   --program PATH    times the built rekey (piped "Y") instead of its main
//                     flow in a child (no phase times then)
//   --heap-pool       also times rekey with 8 page buffers on the heap
//   --dir DIR         where the databases are made (default /tmp); each
//                     size's files are removed after it
//   --runs N          runs of each timed job, taken in turn; medians are
//                     printed (default 1)
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "appdb/program_start.h"
#include "appdb/record_keys.h"
#include "appdb/records.h"
#include "appdb/schema.h"
#include "appdb/startup.h"
#include "bench/store_files.h"
#include "engine/le.h"
#include "platform/ems_manager.h"
#include "platform/exit_chain.h"
#include "rekey/fix_program.h"
#include "rekey/rebuild_steps.h"
#include "rekey/rebuild_store.h"
#include "sampledb/sample_database.h"
#include "varrec/section_layout.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// ---- child processes -----------------------------------------------------------

// What a child reports back through shared memory.
struct ChildReport {
  double marks[16];  // seconds since the child's start at each phase start
  int markCount;
  int64_t counts[8];  // job-specific counts
  double parts[8];    // job-specific part times
};

struct ChildRun {
  bool ok = false;
  double seconds = 0;
  double userSeconds = 0;
  double systemSeconds = 0;
  long peakKiB = 0;
  ChildReport report{};
};

ChildReport* Shared = nullptr;
Clock::time_point ChildStart;

// Runs body in a child process in dir; its exit code 0 means success.
ChildRun RunChild(const std::string& dir, const std::function<int()>& body,
                  const std::string& answers = "", bool quiet = false) {
  std::memset(Shared, 0, sizeof *Shared);
  int in[2];
  if (pipe(in) != 0) return {};
  std::fflush(nullptr);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    ChildStart = Clock::now();
    dup2(in[0], STDIN_FILENO);
    close(in[0]);
    close(in[1]);
    // The programs' dialogue and run summary are not part of the figures.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    if (quiet) dup2(null, STDERR_FILENO);
    close(null);
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int code = body();
    std::fflush(nullptr);
    _exit(code);
  }
  close(in[0]);
  if (!answers.empty() && write(in[1], answers.data(), answers.size()) < 0) {
    std::perror("answers");
  }
  close(in[1]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildRun run;
  run.seconds = Since(start);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.userSeconds = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
  run.systemSeconds = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
  run.peakKiB = usage.ru_maxrss;
  run.report = *Shared;
  return run;
}

ChildRun RunProgram(const std::string& dir, const std::string& program) {
  return RunChild(
      dir,
      [&program] {
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        return 127;
      },
      "Y\n", true);
}

void Mark() {
  if (Shared->markCount < 16) Shared->marks[Shared->markCount++] = Since(ChildStart);
}

void OnPhase(rekey::RebuildPhase) { Mark(); }

// rekey's main flow as main.cc runs it, with the phases marked.
ChildRun RunRekey(const std::string& dir, bool heapPool) {
  return RunChild(
      dir,
      [heapPool]() -> int {
        appdb::StartProgramParts();
        if (heapPool) platform::UninstallEmsManager();
        rekey::RebuildPhaseObserver = OnPhase;
        const int code = rekey::RunFixProgram();
        Mark();
        platform::Halt(code);
      },
      "Y\n", true);
}

// ---- files -------------------------------------------------------------------------

bool CopyFile(const std::string& from, const std::string& to, bool sync) {
  const int in = open(from.c_str(), O_RDONLY);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return false;
  std::vector<char> block(1 << 20);
  ssize_t n;
  bool ok = true;
  while ((n = read(in, block.data(), block.size())) > 0) {
    if (write(out, block.data(), static_cast<size_t>(n)) != n) ok = false;
  }
  if (sync && fsync(out) != 0) ok = false;
  close(in);
  close(out);
  return ok && n == 0;
}

// The slots of a data file, read front to back in large blocks; a slot
// outside the block at hand is read on its own.
class SlotReader {
 public:
  SlotReader(const std::string& name, uint32_t slotSize) : slot_(slotSize) {
    fd_ = open(name.c_str(), O_RDONLY);
    block_.resize(static_cast<size_t>(slot_) * 8192);
    one_.resize(slot_);
  }
  ~SlotReader() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int64_t slots() const {
    const off_t size = lseek(fd_, 0, SEEK_END);
    return size < 0 ? 0 : size / slot_ - 1;
  }
  // Slot n (1..slots()) in file order; nil past the end.
  const uint8_t* Next(int64_t n) {
    if (n < first_ || n >= first_ + count_) {
      const ssize_t got = pread(fd_, block_.data(), block_.size(), static_cast<off_t>(n) * slot_);
      first_ = n;
      count_ = got <= 0 ? 0 : got / slot_;
      if (count_ == 0) return nullptr;
    }
    return block_.data() + (n - first_) * slot_;
  }
  // Any slot; nil past the end.
  const uint8_t* At(int64_t n) {
    if (n >= first_ && n < first_ + count_) return block_.data() + (n - first_) * slot_;
    if (pread(fd_, one_.data(), slot_, static_cast<off_t>(n) * slot_) != slot_) return nullptr;
    return one_.data();
  }

 private:
  int fd_ = -1;
  uint32_t slot_;
  std::vector<uint8_t> block_, one_;
  int64_t first_ = 0, count_ = 0;
};

bool Live(const uint8_t* slot) { return engine::GetU32(slot) == 0; }

// Every live customer record, in record order.
void ForEachCustomer(const std::string& file, const std::function<void(const uint8_t*)>& f) {
  SlotReader r(file, appdb::kCustomerRecordSize);
  const int64_t n = r.slots();
  for (int64_t i = 1; i <= n; ++i) {
    const uint8_t* s = r.Next(i);
    if (s == nullptr) break;
    if (Live(s)) f(s);
  }
}

// Every readable activity record, heads in file order (a chain that links
// to itself, past the file, or to something that is not a continuation is
// not readable).
void ForEachActivity(const std::string& file,
                     const std::function<void(const uint8_t*, uint32_t)>& f) {
  constexpr uint32_t s = appdb::kActivitySectionLength;
  SlotReader r(file, s);
  const int64_t n = r.slots();
  std::vector<uint8_t> record(65520);
  for (int64_t i = 1; i <= n; ++i) {
    const uint8_t* head = r.Next(i);
    if (head == nullptr) break;
    if (!Live(head)) continue;
    uint32_t count = varrec::SectionCount(head, s);
    if (count > varrec::HeadRoom(s)) continue;
    std::memcpy(record.data(), head, count);
    uint32_t length = count;
    int64_t next = varrec::SectionNext(head, s);
    bool readable = true;
    for (int hops = 0; next != 0 && readable; ++hops) {
      const uint8_t* c = next > n || next <= i || hops > 130 ? nullptr : r.At(next);
      if (c == nullptr || c[0] != varrec::kContinuationMarker) {
        readable = false;
        break;
      }
      count = varrec::SectionCount(c, s);
      if (count > varrec::ContinuationRoom(s) || length + count > record.size()) {
        readable = false;
        break;
      }
      std::memcpy(record.data() + length, c + varrec::kContinuationDataOffset, count);
      length += count;
      next = varrec::SectionNext(c, s);
    }
    // The block may have moved for a continuation: the head is read again.
    r.Next(i);
    if (readable) f(record.data(), length);
  }
}

size_t CountText(const std::string& file, const std::string& text) {
  std::vector<char> bytes;
  FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) return 0;
  char chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(in);
  size_t count = 0;
  for (auto it = bytes.begin();
       (it = std::search(it, bytes.end(), text.begin(), text.end())) != bytes.end(); ++it) {
    ++count;
  }
  return count;
}

// ---- SQLite ------------------------------------------------------------------------

bool Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "SQLite: %s: %s\n", sql, error ? error : "");
  sqlite3_free(error);
  return false;
}

struct Table {
  const char* name;
  int keyCount;
  std::string (*builder)(const uint8_t*, int);
};

// The rekey job in SQLite; counts[0..1] the duplicates listed per table,
// parts[0] the load, parts[1] the keys and the duplicates.
int SqliteJob(const std::string& base, bool indexesFirst) {
  sqlite3* db = nullptr;
  std::filesystem::remove("bench.db");
  std::filesystem::remove("bench.db-wal");
  std::filesystem::remove("bench.db-shm");
  if (sqlite3_open("bench.db", &db) != SQLITE_OK) return 1;
  if (!Exec(db, "PRAGMA journal_mode=WAL") || !Exec(db, "PRAGMA synchronous=NORMAL")) return 1;
  const Table tables[] = {{"customer", 4, appdb::BuildCustomerKey},
                          {"activity", 2, appdb::BuildActivityKey}};
  for (const Table& t : tables) {
    std::string columns;
    for (int k = 1; k <= t.keyCount; ++k) columns += ", k" + std::to_string(k) + " BLOB";
    const std::string create = std::string("CREATE TABLE ") + t.name +
                               "(id INTEGER PRIMARY KEY" + columns + ", record BLOB)";
    if (!Exec(db, create.c_str())) return 1;
  }
  auto createIndexes = [&](const Table& t) {
    for (int k = 1; k <= t.keyCount; ++k) {
      const std::string sql = std::string(k == 1 ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                              t.name + "_k" + std::to_string(k) + " ON " + t.name + "(k" +
                              std::to_string(k) + ")";
      if (!Exec(db, sql.c_str())) return false;
    }
    return true;
  };
  if (indexesFirst) {
    for (const Table& t : tables) {
      if (!createIndexes(t)) return 1;
    }
  }
  const auto loadStart = Clock::now();
  if (!Exec(db, "BEGIN")) return 1;
  std::vector<int64_t> duplicates[2];
  for (int ti = 0; ti < 2; ++ti) {
    const Table& t = tables[ti];
    std::string sql = std::string("INSERT ") + (indexesFirst ? "OR IGNORE " : "") + "INTO " +
                      t.name + " VALUES(?";
    for (int k = 0; k <= t.keyCount; ++k) sql += ", ?";
    sql += ")";
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) return 1;
    int64_t id = 0;
    bool failed = false;
    auto add = [&](const uint8_t* record, uint32_t length) {
      ++id;
      sqlite3_bind_int64(insert, 1, id);
      for (int k = 1; k <= t.keyCount; ++k) {
        const std::string key = rekey::CutKey(t.builder(record, k));
        sqlite3_bind_blob(insert, k + 1, key.data(), static_cast<int>(key.size()),
                          SQLITE_TRANSIENT);
      }
      sqlite3_bind_blob(insert, t.keyCount + 2, record, static_cast<int>(length), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) failed = true;
      if (indexesFirst && sqlite3_changes(db) == 0) duplicates[ti].push_back(id);
      sqlite3_reset(insert);
    };
    if (ti == 0) {
      ForEachCustomer(base + "/" + bench::CustomerData(),
                      [&](const uint8_t* r) { add(r, appdb::kCustomerRecordSize); });
    } else {
      ForEachActivity(base + "/" + bench::ActivityData(), add);
    }
    sqlite3_finalize(insert);
    if (failed) return 1;
  }
  Shared->parts[0] = Since(loadStart);
  const auto keyStart = Clock::now();
  if (!indexesFirst) {
    for (int ti = 0; ti < 2; ++ti) {
      const Table& t = tables[ti];
      // The later records of a key that is taken, listed and left out.
      const std::string find = std::string("SELECT id FROM (SELECT id, row_number() OVER "
                                           "(PARTITION BY k1 ORDER BY id) AS n FROM ") +
                               t.name + ") WHERE n > 1";
      sqlite3_stmt* select = nullptr;
      if (sqlite3_prepare_v2(db, find.c_str(), -1, &select, nullptr) != SQLITE_OK) return 1;
      while (sqlite3_step(select) == SQLITE_ROW) {
        duplicates[ti].push_back(sqlite3_column_int64(select, 0));
      }
      sqlite3_finalize(select);
      const std::string remove = std::string("DELETE FROM ") + t.name + " WHERE id = ?";
      sqlite3_stmt* del = nullptr;
      if (sqlite3_prepare_v2(db, remove.c_str(), -1, &del, nullptr) != SQLITE_OK) return 1;
      for (const int64_t id : duplicates[ti]) {
        sqlite3_bind_int64(del, 1, id);
        if (sqlite3_step(del) != SQLITE_DONE) return 1;
        sqlite3_reset(del);
      }
      sqlite3_finalize(del);
      if (!createIndexes(t)) return 1;
    }
  }
  if (!Exec(db, "COMMIT")) return 1;
  sqlite3_close(db);
  Shared->parts[1] = Since(keyStart);
  Shared->counts[0] = static_cast<int64_t>(duplicates[0].size());
  Shared->counts[1] = static_cast<int64_t>(duplicates[1].size());
  std::filesystem::remove("bench.db");
  std::filesystem::remove("bench.db-wal");
  std::filesystem::remove("bench.db-shm");
  return 0;
}

// ---- floors ------------------------------------------------------------------------

// Reading and writing both data files once; parts[0..1] per file.
int CopyFloor(const std::string& base) {
  const std::string files[] = {bench::CustomerData(), bench::ActivityData()};
  for (int i = 0; i < 2; ++i) {
    const auto t = Clock::now();
    if (!CopyFile(base + "/" + files[i], std::string("floor") + files[i], true)) return 1;
    Shared->parts[i] = Since(t);
    std::filesystem::remove(std::string("floor") + files[i]);
  }
  return 0;
}

// The key phase's insertions into ordered trees in memory: every key of
// every live record (the records of the first rebuilt file read up front,
// not timed), key by key, a taken unique key a duplicate; parts[0..1] per
// store, counts[0..1] the insertions.
int KeyFloor(const std::string& base) {
  struct Store {
    std::vector<std::vector<uint8_t>> records;
    int keyCount;
    std::string (*builder)(const uint8_t*, int);
  } stores[2];
  stores[0].keyCount = 4;
  stores[0].builder = appdb::BuildCustomerKey;
  stores[1].keyCount = 2;
  stores[1].builder = appdb::BuildActivityKey;
  ForEachCustomer(base + "/" + bench::CustomerData(), [&](const uint8_t* r) {
    stores[0].records.emplace_back(r, r + appdb::kCustomerRecordSize);
  });
  ForEachActivity(base + "/" + bench::ActivityData(), [&](const uint8_t* r, uint32_t n) {
    stores[1].records.emplace_back(r, r + n);
  });
  for (int s = 0; s < 2; ++s) {
    const auto t = Clock::now();
    int64_t insertions = 0;
    std::vector<bool> gone(stores[s].records.size(), false);
    for (int k = 1; k <= stores[s].keyCount; ++k) {
      std::set<std::pair<std::string, int64_t>> tree;
      std::set<std::string> unique;
      for (size_t r = 0; r < stores[s].records.size(); ++r) {
        if (gone[r]) continue;
        std::string key = rekey::CutKey(stores[s].builder(stores[s].records[r].data(), k));
        ++insertions;
        if (k == 1) {
          if (!unique.insert(std::move(key)).second) gone[r] = true;
        } else {
          tree.emplace(std::move(key), static_cast<int64_t>(r));
        }
      }
    }
    Shared->parts[s] = Since(t);
    Shared->counts[s] = insertions;
  }
  return 0;
}

// ---- the run -------------------------------------------------------------------------

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct SizeResult {
  int64_t customers = 0;
  double rekey = 0, after = 0, first = 0;  // wall seconds (medians)
  // CPU seconds (user + system) of the last run of each: on a machine
  // others load, the fairer comparison.
  double rekeyCpu = 0, afterCpu = 0, firstCpu = 0;
};

double Cpu(const ChildRun& r) { return r.userSeconds + r.systemSeconds; }

struct Options {
  std::vector<int64_t> sizes{100000, 300000, 1000000};
  std::string program;
  bool heapPool = false;
  std::string dir = "/tmp";
  int runs = 1;
};

bool MakeSample(const std::string& dir, int64_t customers) {
  std::filesystem::create_directories(dir);
  const ChildRun made = RunChild(dir, [customers] {
    appdb::StartProgramParts();
    appdb::DatabaseStartUp(&appdb::EmsPoolRequest, &appdb::HeapToUse, appdb::VarRecordSize);
    sampledb::Options o;
    o.customers = customers;
    sampledb::Summary s;
    std::string error;
    const bool ok = sampledb::MakeSampleDatabase(o, &s, &error);
    appdb::DatabaseShutDown();
    if (!ok) std::fprintf(stderr, "sampledb: %s\n", error.c_str());
    Shared->counts[0] = s.activities;
    Shared->counts[1] = s.sections;
    Shared->counts[2] = static_cast<int64_t>(s.customerBytes);
    Shared->counts[3] = static_cast<int64_t>(s.activityBytes);
    std::fflush(nullptr);
    _exit(ok ? 0 : 1);
    return 0;
  });
  if (made.ok) {
    std::printf("%lld customers, %lld activities in %lld sections; data files %.1f + %.1f MB "
                "(made in %.1f s)\n",
                static_cast<long long>(customers), static_cast<long long>(made.report.counts[0]),
                static_cast<long long>(made.report.counts[1]), made.report.counts[2] / 1e6,
                made.report.counts[3] / 1e6, made.seconds);
  }
  return made.ok;
}

void PrintChild(const char* what, const ChildRun& r) {
  std::printf("  %-44s %8.2f s   user %7.2f s  sys %7.2f s  peak RSS %6.1f MiB\n", what,
              r.seconds, r.userSeconds, r.systemSeconds, r.peakKiB / 1024.0);
}

SizeResult RunSize(const Options& o, int64_t customers) {
  SizeResult result;
  result.customers = customers;
  const std::string top = o.dir + "/bench_vs_sqlite_" + std::to_string(customers);
  const std::string base = top + "/base", work = top + "/work";
  std::filesystem::remove_all(top);
  if (!MakeSample(base, customers)) {
    std::printf("  the sample database could not be made\n");
    return result;
  }
  std::filesystem::create_directories(work);
  auto fresh = [&] {
    for (const auto& e : std::filesystem::directory_iterator(work)) std::filesystem::remove(e);
    for (const std::string& f : {bench::CustomerData(), bench::CustomerIndex(),
                                 bench::ActivityData(), bench::ActivityIndex()}) {
      CopyFile(base + "/" + f, work + "/" + f, false);
    }
  };

  // The floors first, then each job, printed as soon as it ends (a large
  // size takes long).
  const ChildRun copyFloor = RunChild(work, [&base] { return CopyFloor(base); });
  PrintChild("floor: data files read and written once", copyFloor);
  const ChildRun keyFloor = RunChild(work, [&base] { return KeyFloor(base); });
  PrintChild("floor: key insertions into trees in memory", keyFloor);
  std::fflush(stdout);
  const double copyFloorSeconds = copyFloor.report.parts[0] + copyFloor.report.parts[1];
  const double keyFloorSeconds = keyFloor.report.parts[0] + keyFloor.report.parts[1];

  std::vector<double> rekeyTimes, afterTimes, firstTimes, heapTimes;
  size_t rekeyDuplicates[2] = {0, 0};
  ChildRun rekeyRun, heapRun, afterRun, firstRun;
  for (int run = 0; run < o.runs; ++run) {
    fresh();
    rekeyRun = o.program.empty() ? RunRekey(work, false) : RunProgram(work, o.program);
    if (!rekeyRun.ok) std::printf("  rekey failed\n");
    rekeyTimes.push_back(rekeyRun.seconds);
    for (int st = 0; st < 2; ++st) {
      const std::string_view store =
          st == 0 ? appdb::kCustomerStoreName : appdb::kActivityStoreName;
      rekeyDuplicates[st] = CountText(work + "/" + bench::StoreFile(store, appdb::kReportExtension),
                                      "with Number 1 duplicate!");
    }
    PrintChild(o.program.empty() ? "rekey (main flow, EMS pool)" : "rekey (the program, EMS pool)",
               rekeyRun);
    const ChildReport& m = rekeyRun.report;
    if (o.program.empty() && m.markCount >= 9) {
      // Marks: per rebuild copy, hand-over, keys, end; then the main flow's end.
      const char* stores[] = {"CUSTDB", "ACTDB"};
      for (int st = 0; st < 2; ++st) {
        const double* p = m.marks + 4 * st;
        const double next = p[4];
        std::printf("    %-6s copy %7.2f s  hand-over %6.2f s  keys %8.2f s  close %6.2f s\n",
                    stores[st], p[1] - p[0], p[2] - p[1], p[3] - p[2], next - p[3]);
      }
      const double copy = (m.marks[1] - m.marks[0]) + (m.marks[5] - m.marks[4]);
      const double keys = (m.marks[3] - m.marks[2]) + (m.marks[7] - m.marks[6]);
      std::printf("    copy phases %.2f s = %.1fx the floor (%.2f s); key phases %.2f s = %.1fx "
                  "the floor (%.2f s, %lld insertions)\n",
                  copy, copy / copyFloorSeconds, copyFloorSeconds, keys, keys / keyFloorSeconds,
                  keyFloorSeconds,
                  static_cast<long long>(keyFloor.report.counts[0] + keyFloor.report.counts[1]));
      // The floor ends with each file's commit; the copy phases' commits are
      // in the hand-overs, so the fair figure counts them too.
      const double handOvers = (m.marks[2] - m.marks[1]) + (m.marks[6] - m.marks[5]);
      std::printf("    copy phases with their hand-overs %.2f s = %.1fx the floor\n",
                  copy + handOvers, (copy + handOvers) / copyFloorSeconds);
    }
    std::fflush(stdout);
    if (o.heapPool) {
      fresh();
      heapRun = RunRekey(work, true);
      heapTimes.push_back(heapRun.seconds);
      PrintChild("rekey (main flow, 8 heap buffers)", heapRun);
      const ChildReport& h = heapRun.report;
      if (h.markCount >= 9) {
        std::printf("    key phases %.2f s\n",
                    (h.marks[3] - h.marks[2]) + (h.marks[7] - h.marks[6]));
      }
      std::fflush(stdout);
    }
    afterRun = RunChild(work, [&base] { return SqliteJob(base, false); });
    afterTimes.push_back(afterRun.seconds);
    PrintChild("SQLite, indexes built after the load", afterRun);
    std::printf("    load %.2f s, keys and duplicates %.2f s\n", afterRun.report.parts[0],
                afterRun.report.parts[1]);
    std::fflush(stdout);
    firstRun = RunChild(work, [&base] { return SqliteJob(base, true); });
    firstTimes.push_back(firstRun.seconds);
    PrintChild("SQLite, indexes declared first", firstRun);
    std::printf("    load with the keys %.2f s, commit %.2f s\n", firstRun.report.parts[0],
                firstRun.report.parts[1]);
    std::fflush(stdout);
  }
  result.rekey = Median(rekeyTimes);
  result.after = Median(afterTimes);
  result.first = Median(firstTimes);
  result.rekeyCpu = Cpu(rekeyRun);
  result.afterCpu = Cpu(afterRun);
  result.firstCpu = Cpu(firstRun);
  std::printf("  duplicates of the unique keys: rekey %zu + %zu, SQLite %lld + %lld (after), "
              "%lld + %lld (first)\n",
              rekeyDuplicates[0], rekeyDuplicates[1],
              static_cast<long long>(afterRun.report.counts[0]),
              static_cast<long long>(afterRun.report.counts[1]),
              static_cast<long long>(firstRun.report.counts[0]),
              static_cast<long long>(firstRun.report.counts[1]));
  std::printf("  rekey %.2f s (median of %d); SQLite after %.2f s, first %.2f s; "
              "rekey / SQLite after %.2f, rekey / SQLite first %.2f\n",
              result.rekey, o.runs, result.after, result.first, result.rekey / result.after,
              result.rekey / result.first);
  std::printf("  CPU time: rekey %.2f s; SQLite after %.2f s, first %.2f s; rekey / SQLite after "
              "%.2f, rekey / SQLite first %.2f\n\n",
              result.rekeyCpu, result.afterCpu, result.firstCpu, result.rekeyCpu / result.afterCpu,
              result.rekeyCpu / result.firstCpu);
  std::filesystem::remove_all(top);
  return result;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sizes" && i + 1 < argc) {
      o->sizes.clear();
      std::string list = argv[++i];
      for (size_t at = 0; at < list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        o->sizes.push_back(std::atoll(list.substr(at, comma - at).c_str()));
        at = comma + 1;
      }
    } else if (a == "--large") {
      o->sizes.push_back(4000000);
    } else if (a == "--program" && i + 1 < argc) {
      o->program = argv[++i];
    } else if (a == "--heap-pool") {
      o->heapPool = true;
    } else if (a == "--dir" && i + 1 < argc) {
      o->dir = argv[++i];
    } else if (a == "--runs" && i + 1 < argc) {
      o->runs = std::max(1, std::atoi(argv[++i]));
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fprintf(stderr, "usage: bench_vs_sqlite [--sizes N,N,...] [--large] [--program PATH] "
                         "[--heap-pool] [--dir DIR] [--runs N]\n");
    return 2;
  }
  void* shared = mmap(nullptr, sizeof(ChildReport), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 1;
  Shared = static_cast<ChildReport*>(shared);
  std::printf("SQLite %s\n\n", sqlite3_libversion());
  std::vector<SizeResult> results;
  for (const int64_t n : o.sizes) results.push_back(RunSize(o, n));

  std::printf("%12s %10s %12s %12s %10s %10s   %s\n", "customers", "rekey s", "SQLite after",
              "SQLite first", "/ after", "/ first", "CPU: rekey, / after, / first");
  for (const SizeResult& r : results) {
    std::printf("%12lld %10.2f %12.2f %12.2f %10.2f %10.2f   %.2f s, %.2f, %.2f\n",
                static_cast<long long>(r.customers), r.rekey, r.after, r.first, r.rekey / r.after,
                r.rekey / r.first, r.rekeyCpu, r.rekeyCpu / r.afterCpu, r.rekeyCpu / r.firstCpu);
  }
  if (results.size() >= 2 && results.front().rekey > 0) {
    const SizeResult& a = results.front();
    const SizeResult& b = results.back();
    const double n = static_cast<double>(b.customers) / a.customers;
    const double nlogn = n * std::log(static_cast<double>(b.customers)) /
                         std::log(static_cast<double>(a.customers));
    std::printf("growth %lld -> %lld customers: rekey %.1fx (CPU %.1fx), SQLite after %.1fx, "
                "first %.1fx; n log n %.1fx\n",
                static_cast<long long>(a.customers), static_cast<long long>(b.customers),
                b.rekey / a.rekey, b.rekeyCpu / a.rekeyCpu, b.after / a.after, b.first / a.first,
                nlogn);
  }
  return 0;
}
