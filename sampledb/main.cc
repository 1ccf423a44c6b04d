// sampledb: writes a sample customer and activity database, with some of
// the damage rekey repairs, into a directory (sample_database.h).
// Usage: sampledb DIR [customers]   (default 100000 customers; DIR is made
// when missing and must not hold either database yet)
// Exit codes: 0 written, 1 the database could not be written, 2 usage.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "appdb/program_start.h"
#include "appdb/startup.h"
#include "platform/exit_chain.h"
#include "sampledb/sample_database.h"

namespace {

// Turns the command line into a sample database in a directory and reports what was written. The
// arguments are checked before anything is made; then the program enters the directory, starts the
// database parts, generates both stores, and shuts the database down before looking at the result.
// Failures before the start-up return from main, while later ends go through Halt.
constexpr const char* kVersion = "1.0";
constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Goes to stdout when asked for and to stderr after a wrong argument.
void Usage(FILE* to) {
  std::fprintf(to,
               "Usage: sampledb DIR [customers]\n"
               "Writes a sample customer database (CUSTDB) and activity database (ACTDB)\n"
               "with some of the damage rekey repairs into DIR (made when missing; it must\n"
               "not hold either database yet). customers: 1 to %lld, default 100000; the\n"
               "activities are half as many.\n"
               "Exit codes: 0 written, 1 not written, 2 usage.\n",
               static_cast<long long>(sampledb::kMostCustomers));
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  sampledb::Options options;
  int positional = 0;
  // Arguments are taken in order, so a wrong one before --help still ends in the usage error.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      Usage(stdout);
      return kExitWritten;
    }
    if (a == "--version") {
      std::printf("sampledb %s\n", kVersion);
      return kExitWritten;
    }
    // strtoll sets end to the first character it did not use, and the comma makes the conversion
    // run before the test: 500 is taken, 500x is refused. A third positional argument matches
    // neither branch.
    char* end = nullptr;
    if (positional == 0 && !a.empty() && a[0] != '-') {
      dir = a;
    } else if (positional == 1 && (options.customers = std::strtoll(a.c_str(), &end, 10),
                                   !a.empty() && *end == 0)) {
    } else {
      Usage(stderr);
      return kExitUsage;
    }
    ++positional;
  }
  if (dir.empty() || options.customers < 1 || options.customers > sampledb::kMostCustomers) {
    Usage(stderr);
    return kExitUsage;
  }
  // A directory that exists already is accepted; if the name belongs to a plain file, chdir below
  // fails instead.
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "sampledb: cannot make %s: %s\n", dir.c_str(), std::strerror(errno));
    return kExitFailed;
  }
  // The stores are opened by bare names, so they land in whatever directory is current.
  if (chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "sampledb: cannot enter %s: %s\n", dir.c_str(), std::strerror(errno));
    return kExitFailed;
  }
  const auto start = std::chrono::steady_clock::now();
  appdb::StartProgramParts();
  appdb::DatabaseStartUp(&appdb::EmsPoolRequest, &appdb::HeapToUse, appdb::VarRecordSize);
  sampledb::Summary s;
  std::string error;
  const bool written = sampledb::MakeSampleDatabase(options, &s, &error);
  // Runs after success and failure alike, ahead of either Halt.
  appdb::DatabaseShutDown();
  if (!written) {
    std::fprintf(stderr, "sampledb: %s\n", error.c_str());
    platform::Halt(kExitFailed);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The customer count is of slots, so it includes the freed ones and those with a repeated
  // number.
  std::printf("CUSTDB: %lld customers (%lld freed, %lld with a number taken already), "
              "%llu bytes\n"
              "ACTDB:  %lld activities (%lld with a key taken already, %lld unreadable) in "
              "%lld sections, %llu bytes\n"
              "written in %.1f s; both data files are marked not closed\n",
              static_cast<long long>(s.customers), static_cast<long long>(s.freedCustomers),
              static_cast<long long>(s.duplicateCustomers),
              static_cast<unsigned long long>(s.customerBytes),
              static_cast<long long>(s.activities), static_cast<long long>(s.duplicateActivities),
              static_cast<long long>(s.unreadableActivities), static_cast<long long>(s.sections),
              static_cast<unsigned long long>(s.activityBytes), seconds);
  std::fflush(stdout);
  platform::Halt(kExitWritten);
}
