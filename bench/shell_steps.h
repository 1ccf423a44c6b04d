// What the benchmarks that run built programs and the sqlite3 shell share:
// the clock, the built programs beside the benchmark, commands for the
// shell, and the script that loads the exported CSV files into the tables
// and indexes of the SQLite export (the peer of the export and the import).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start);

// The built program of that name beside this benchmark (build/<preset>/bench/..).
std::string BuiltProgram(const char* argv0, const std::string& name);

// A path in single quotes for the shell.
std::string Quoted(const std::string& s);

// Runs the command; false (and the command on standard error) when it fails.
bool Shell(const std::string& command);

// The command line of such a benchmark, [customers] [work directory]
// (1,000,000 and the default given), and the work directory made anew
// with an empty "data" directory in it.
struct BenchSetup {
  uint32_t customers = 1000000;
  std::string work;
  std::string data;  // work/data
};
BenchSetup SetUpBench(int argc, char** argv, const std::string& defaultWork);

// The sample database of that many customers (and half as many
// activities) written by the built sampledb into dir and repaired by the
// built rekey; false when either failed.
bool MakeRebuiltSample(const char* argv0, const std::string& dir, uint32_t customers);

// The sqlite3 shell's script: the tables customers and activities as the
// SQLite export makes them and its six key indexes, the rows of
// csv/customers.csv and csv/activities.csv loaded with .import --csv, all
// in one transaction with the export's pragmas. indexesFirst: the indexes
// are made before the rows are loaded (kept up to date row by row, as an
// import into a store keeps its keys), else after them.
std::string CsvImportScript(const std::string& csv, bool indexesFirst);

}  // namespace bench
