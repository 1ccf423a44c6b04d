// The benchmarks' shared steps (shell_steps.h).
#include "bench/shell_steps.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace bench {

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Goes up two levels from the benchmark's own path: /b/bench/speed and "rekey" give
// /b/rekey/rekey. The path is made absolute against the current directory, so it still holds after
// the cd in MakeRebuiltSample.
std::string BuiltProgram(const char* argv0, const std::string& name) {
  std::string dir = std::filesystem::absolute(argv0).parent_path().parent_path().string();
  return dir + "/" + name + "/" + name;
}

std::string Quoted(const std::string& s) {
  std::string q = "'";
  // A quote cannot stand inside single quotes, so each one closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool Shell(const std::string& command) {
  if (std::system(command.c_str()) == 0) return true;
  std::fprintf(stderr, "failed: %s\n", command.c_str());
  return false;
}

BenchSetup SetUpBench(int argc, char** argv, const std::string& defaultWork) {
  BenchSetup b;
  if (argc > 1) b.customers = static_cast<uint32_t>(std::atol(argv[1]));
  b.work = argc > 2 ? argv[2] : defaultWork;
  b.data = b.work + "/data";
  // Whatever the work directory held is deleted, also when it was named on the command line, so no
  // run sees files of an earlier one.
  std::filesystem::remove_all(b.work);
  std::filesystem::create_directories(b.data);
  return b;
}

bool MakeRebuiltSample(const char* argv0, const std::string& dir, uint32_t customers) {
  // rekey runs only if sampledb succeeded. The cd acts in the child shell alone, the piped Y is
  // rekey's standard input, and the pipeline's status is that of rekey, its last command.
  return Shell(Quoted(BuiltProgram(argv0, "sampledb")) + " " + Quoted(dir) + " " +
               std::to_string(customers) + " > /dev/null") &&
         Shell("cd " + Quoted(dir) + " && echo Y | " + Quoted(BuiltProgram(argv0, "rekey")) +
               " > /dev/null 2>&1");
}

std::string CsvImportScript(const std::string& csv, bool indexesFirst) {
  const std::string customerIndexes =
      "CREATE UNIQUE INDEX customers_key_1 ON customers (customer_number);\n"
      "CREATE INDEX customers_key_2 ON customers (key_field_2);\n"
      "CREATE INDEX customers_key_3 ON customers (key_field_3);\n"
      "CREATE INDEX customers_key_4 ON customers (key_field_4 COLLATE NOCASE);\n";
  const std::string activityIndexes =
      "CREATE UNIQUE INDEX activities_key_1 ON activities (customer_number, "
      "activity_date, key_rest);\n"
      "CREATE INDEX activities_key_2 ON activities (customer_number, activity_text "
      "COLLATE NOCASE);\n";
  // The header line is skipped because the table exists by then; for a missing table .import would
  // take its column names from the first row read.
  const std::string customers = ".import --csv --skip 1 " + csv + "/customers.csv customers\n";
  const std::string activities =
      ".import --csv --skip 1 " + csv + "/activities.csv activities\n";
  std::string script =
      "PRAGMA journal_mode = OFF;\nPRAGMA synchronous = OFF;\n"
      "PRAGMA locking_mode = EXCLUSIVE;\nPRAGMA cache_size = -262144;\nBEGIN;\n"
      "CREATE TABLE customers (record INTEGER, customer_number TEXT, key_field_2 TEXT, "
      "key_field_3 TEXT, uninterpreted_30 BLOB, key_field_4 TEXT, uninterpreted_83 BLOB);\n"
      "CREATE TABLE activities (record INTEGER, customer_number TEXT, activity_date "
      "TEXT, activity_date_iso TEXT, key_rest TEXT, activity_text TEXT, "
      "uninterpreted_80 BLOB, note_length INTEGER, note TEXT, tail BLOB);\n";
  if (indexesFirst) {
    script += customerIndexes + activityIndexes + customers + activities;
  } else {
    // Each table's indexes are built right after its own rows, from the complete table.
    script += customers + customerIndexes + activities + activityIndexes;
  }
  return script + "COMMIT;\n";
}

}  // namespace bench
