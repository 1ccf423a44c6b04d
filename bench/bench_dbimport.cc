// Benchmark of dbimport from CSV into new, empty databases against SQLite's
// own shell importing the same files into tables with the same indexes
// (.import --csv), measured in one run: the sample database of N customers
// (1,000,000 by default) and N / 2 activities with notes of mixed lengths
// (the built sampledb) is repaired by the built rekey and exported by the
// built dbexport --csv, then
//   1. the built dbimport --csv --create into an empty directory (its peak
//      memory, the resident set, read from the system when it ends);
//   2. the sqlite3 shell: the same tables and pragmas, .import --csv of both
//      files, then the same six indexes, in one transaction.
// The ratio is the shell's time over dbimport's (above 1: dbimport faster).
// Usage: bench_dbimport [customers] [work directory]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/shell_steps.h"

extern char** environ;

namespace {

using bench::BuiltProgram;
using bench::Clock;
using bench::Quoted;
using bench::Shell;
using bench::Since;

// Runs the program with its arguments, standard output to /dev/null; the
// exit code (-1 when it could not run or a signal ended it) and its peak
// resident set in KiB.
int Run(const std::string& program, std::vector<std::string> args, long* peakKib) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  *peakKib = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::BenchSetup b = bench::SetUpBench(argc, argv, "/tmp/bench_dbimport");
  std::filesystem::create_directories(b.work + "/fresh");
  const std::string csv = b.work + "/csv";

  auto start = Clock::now();
  if (!bench::MakeRebuiltSample(argv[0], b.data, b.customers) ||
      !Shell(Quoted(BuiltProgram(argv[0], "dbexport")) + " --csv " + Quoted(csv) + " " +
             Quoted(b.data) + " > /dev/null")) {
    return 1;
  }
  std::printf("sample database of %u customers made, rebuilt and exported in %.2f s\n",
              b.customers, Since(start));

  long peak = 0;
  start = Clock::now();
  const int code =
      Run(BuiltProgram(argv[0], "dbimport"), {"--csv", csv, "--create", b.work + "/fresh"}, &peak);
  const double import = Since(start);
  if (code != 0) {
    std::fprintf(stderr, "dbimport ended with %d\n", code);
    return 1;
  }

  std::ofstream script(b.work + "/import.sql");
  script << bench::CsvImportScript(csv, true);
  script.close();
  start = Clock::now();
  if (!Shell("sqlite3 " + Quoted(b.work + "/shell.db") + " < " + Quoted(b.work + "/import.sql") +
             " > /dev/null")) {
    return 1;
  }
  const double shell = Since(start);

  std::printf("dbimport --csv --create:        %.2f s, peak memory %.1f MiB\n", import,
              static_cast<double>(peak) / 1024.0);
  std::printf("sqlite3 .import --csv:          %.2f s\n", shell);
  std::printf("ratio (shell / dbimport):       %.2f\n", shell / import);
  std::filesystem::remove_all(b.work);
  return 0;
}
