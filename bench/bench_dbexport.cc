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

#include "dbexport/export_run.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The built programs beside this benchmark (build/<preset>/bench/..).
std::string BuiltProgram(const char* argv0, const std::string& name) {
  std::string dir = std::filesystem::absolute(argv0).parent_path().parent_path().string();
  return dir + "/" + name + "/" + name;
}

// A path in single quotes for the shell.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool Shell(const std::string& command) {
  if (std::system(command.c_str()) == 0) return true;
  std::fprintf(stderr, "failed: %s\n", command.c_str());
  return false;
}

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
  const uint32_t customers = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 1000000;
  const std::string work = argc > 2 ? argv[2] : "/tmp/bench_dbexport";
  namespace fs = std::filesystem;
  fs::remove_all(work);
  fs::create_directories(work + "/data");
  const std::string data = work + "/data";

  auto start = Clock::now();
  if (!Shell(Quoted(BuiltProgram(argv[0], "sampledb")) + " " + Quoted(data) + " " +
             std::to_string(customers) + " > /dev/null") ||
      !Shell("cd " + Quoted(data) + " && echo Y | " + Quoted(BuiltProgram(argv[0], "rekey")) +
             " > /dev/null 2>&1")) {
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
  script << "PRAGMA journal_mode = OFF;\nPRAGMA synchronous = OFF;\n"
            "PRAGMA locking_mode = EXCLUSIVE;\nPRAGMA cache_size = -262144;\nBEGIN;\n"
            "CREATE TABLE customers (record INTEGER, customer_number TEXT, key_field_2 TEXT, "
            "key_field_3 TEXT, uninterpreted_30 BLOB, key_field_4 TEXT, uninterpreted_83 BLOB);\n"
            "CREATE TABLE activities (record INTEGER, customer_number TEXT, activity_date "
            "TEXT, activity_date_iso TEXT, key_rest TEXT, activity_text TEXT, "
            "uninterpreted_80 BLOB, note_length INTEGER, note TEXT, tail BLOB);\n"
            ".import --csv --skip 1 " << work << "/csv/customers.csv customers\n"
            "CREATE UNIQUE INDEX customers_key_1 ON customers (customer_number);\n"
            "CREATE INDEX customers_key_2 ON customers (key_field_2);\n"
            "CREATE INDEX customers_key_3 ON customers (key_field_3);\n"
            "CREATE INDEX customers_key_4 ON customers (key_field_4 COLLATE NOCASE);\n"
            ".import --csv --skip 1 " << work << "/csv/activities.csv activities\n"
            "CREATE UNIQUE INDEX activities_key_1 ON activities (customer_number, "
            "activity_date, key_rest);\n"
            "CREATE INDEX activities_key_2 ON activities (customer_number, activity_text "
            "COLLATE NOCASE);\nCOMMIT;\n";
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
