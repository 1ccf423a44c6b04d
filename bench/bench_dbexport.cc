// Benchmark of dbexport to SQLite against SQLite's own shell loading the
// same rows from CSV (.import --csv), measured in one run: the sample
// database of N customers (1,000,000 by default) and N / 2 activities with
// notes of mixed lengths (the built sampledb) is repaired by the built
// rekey into sound stores (or, given a data directory that holds sound
// stores, those are used as they are), then
//   1. dbexport --csv of the rows, once (timed apart, not compared; the
//      shell's input);
//   2. runs times, one after the other: the built dbexport --sqlite
//      (tables, the six key indexes, one transaction), then the sqlite3
//      shell: the same tables and pragmas, .import --csv of both files,
//      then the same six indexes.
// Each is a process of its own: its time and peak resident memory (the
// child's maximum resident set) are measured. Reported are the minimum and
// median of each and the ratio of the minimum times (the shell's over
// dbexport's: above 1, dbexport faster).
// Usage: bench_dbexport [customers] [work directory] [runs] [data directory]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/shell_steps.h"

namespace {

using bench::BuiltProgram;
using bench::Clock;
using bench::Quoted;
using bench::Since;

struct Measured {
  double seconds = 0;
  long peakKiB = 0;
};

// Runs command through /bin/sh as a child; its time and maximum resident
// set. False when it fails.
bool Child(const std::string& command, Measured* m) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  m->seconds = Since(start);
  m->peakKiB = usage.ru_maxrss;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::fprintf(stderr, "failed: %s\n", command.c_str());
  return false;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Minimum(const std::vector<Measured>& runs) {
  double best = 1e30;
  for (const Measured& m : runs) best = std::min(best, m.seconds);
  return best;
}

void Print(const char* what, const std::vector<Measured>& runs) {
  std::vector<double> t;
  long peak = 0;
  for (const Measured& m : runs) {
    t.push_back(m.seconds);
    peak = std::max(peak, m.peakKiB);
  }
  std::printf("%-24s min %7.2f s  median %7.2f s  peak resident %7.1f MiB\n", what,
              Minimum(runs), Median(t), static_cast<double>(peak) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::BenchSetup setup = bench::SetUpBench(argc, argv, "/tmp/bench_dbexport");
  const uint32_t customers = setup.customers;
  const std::string& work = setup.work;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::string data = setup.data;
  namespace fs = std::filesystem;
  if (argc > 4) {
    data = argv[4];
  } else {
    const auto start = Clock::now();
    if (!bench::MakeRebuiltSample(argv[0], data, customers)) return 1;
    std::printf("sample database of %u customers made and rebuilt in %.2f s\n", customers,
                Since(start));
  }
  const std::string dbexport = Quoted(BuiltProgram(argv[0], "dbexport"));
  Measured csv;
  if (!Child(dbexport + " --replace --csv " + Quoted(work + "/csv") + " " + Quoted(data) +
                 " > /dev/null",
             &csv)) {
    return 1;
  }

  // The shell: the same tables, pragmas and indexes, the rows from CSV.
  std::ofstream script(work + "/import.sql");
  script << bench::CsvImportScript(work + "/csv", false);
  script.close();

  std::vector<Measured> ours, shell;
  for (int run = 0; run < runs; ++run) {
    Measured m;
    // Each run starts as the shell's does, with no output file to replace.
    fs::remove(work + "/export.db");
    if (!Child(dbexport + " --replace --sqlite " + Quoted(work + "/export.db") + " " +
                   Quoted(data) + " > /dev/null",
               &m)) {
      return 1;
    }
    ours.push_back(m);
    fs::remove(work + "/shell.db");
    if (!Child("sqlite3 " + Quoted(work + "/shell.db") + " < " + Quoted(work + "/import.sql") +
                   " > /dev/null",
               &m)) {
      return 1;
    }
    shell.push_back(m);
  }
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 0) load[0] = -1;
  std::printf("%u customers, %d runs each, load average %.1f\n", customers, runs, load[0]);
  Print("dbexport --sqlite", ours);
  Print("sqlite3 .import --csv", shell);
  Print("dbexport --csv (once)", {csv});
  std::printf("ratio (shell / dbexport, minimum): %.2f\n", Minimum(shell) / Minimum(ours));
  fs::remove_all(work);
  return 0;
}
