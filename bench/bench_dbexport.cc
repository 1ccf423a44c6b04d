// Benchmark of dbexport to SQLite against SQLite's own shell loading the
// same rows from CSV (.import --csv), measured in one run: the sample
// database of N customers (1,000,000 by default) and N / 2 activities with
// notes of mixed lengths (the built sampledb) is repaired by the built
// rekey into sound stores, then
//   1. dbexport --sqlite (tables, the six key indexes, one transaction);
//   2. dbexport --csv of the same rows (timed apart, not compared);
//   3. the sqlite3 shell: the same tables and pragmas, .import --csv of both
//      files, then the same six indexes.
// The ratio is the shell's time over dbexport's (above 1: dbexport faster).
// Usage: bench_dbexport [customers] [work directory]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/shell_steps.h"
#include "dbexport/export_run.h"

namespace {

using bench::BuiltProgram;
using bench::Clock;
using bench::Quoted;
using bench::Shell;
using bench::Since;

int Export(dbexport::Format format, const std::string& target, const std::string& dir) {
  dbexport::ExportOptions o;
  o.format = format;
  o.target = target;
  o.dir = dir;
  o.replace = true;
  // The export's report (counts, activities without a customer) is not
  // timed output here.
  std::FILE* report = std::fopen("/dev/null", "w");
  const int code = dbexport::RunExport(o, report != nullptr ? report : stdout, stderr);
  if (report != nullptr) std::fclose(report);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::BenchSetup setup = bench::SetUpBench(argc, argv, "/tmp/bench_dbexport");
  const uint32_t customers = setup.customers;
  const std::string& work = setup.work;
  const std::string& data = setup.data;
  namespace fs = std::filesystem;

  auto start = Clock::now();
  if (!bench::MakeRebuiltSample(argv[0], data, customers)) {
    return 1;
  }
  std::printf("sample database of %u customers made and rebuilt in %.2f s\n", customers,
              Since(start));

  start = Clock::now();
  if (Export(dbexport::Format::kSqlite, work + "/export.db", data) != 0) return 1;
  const double sqliteExport = Since(start);
  start = Clock::now();
  if (Export(dbexport::Format::kCsv, work + "/csv", data) != 0) return 1;
  const double csvExport = Since(start);

  // The shell: the same tables, pragmas and indexes, the rows from CSV.
  std::ofstream script(work + "/import.sql");
  script << bench::CsvImportScript(work + "/csv", false);
  script.close();
  start = Clock::now();
  if (!Shell("sqlite3 " + Quoted(work + "/shell.db") + " < " + Quoted(work + "/import.sql") +
             " > /dev/null")) {
    return 1;
  }
  const double shellImport = Since(start);

  std::printf("dbexport --sqlite:              %.2f s\n", sqliteExport);
  std::printf("dbexport --csv (not compared):  %.2f s\n", csvExport);
  std::printf("sqlite3 .import --csv:          %.2f s\n", shellImport);
  std::printf("ratio (shell / dbexport):       %.2f\n", shellImport / sqliteExport);
  fs::remove_all(work);
  return 0;
}
