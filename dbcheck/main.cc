// dbcheck: checks the customer and activity databases of a directory
// without changing them, and tells whether they are sound.
#include <cstdio>
#include <cstring>
#include <string>

#include "dbcheck/check.h"
#include "dbcheck/report.h"

namespace {

constexpr const char* kVersion = "dbcheck 1.0";

constexpr const char* kUsage =
    "Usage: dbcheck [--json] [DIRECTORY]\n"
    "Checks the customer (CUSTDB) and activity (ACTDB) databases in DIRECTORY\n"
    "(the current directory when none is given) and reports whether they are\n"
    "sound. Nothing is written and no file is created: every file is only read.\n"
    "\n"
    "Checked: the data file headers, sizes and free chains, the activity\n"
    "records' chains of sections, every index page of every key, and each live\n"
    "record against every key in both directions. A journal file left beside\n"
    "a store is reported, never replayed.\n"
    "\n"
    "Options:\n"
    "  --json     print the report as one JSON document\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  both databases are sound\n"
    "  1  damage was found (a rebuild with rekey repairs it)\n"
    "  2  the check could not run (files missing, unreadable, not a database\n"
    "     of this kind, or a wrong command line)\n";

int UsageError(const std::string& what) {
  std::fprintf(stderr, "dbcheck: %s\nTry 'dbcheck --help' for more information.\n", what.c_str());
  return dbcheck::kExitNotChecked;
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  bool haveDirectory = false;
  std::string directory = ".";
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--help") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? dbcheck::kExitSound : dbcheck::kExitNotChecked;
    } else if (options && arg == "--version") {
      std::printf("%s\n", kVersion);
      return std::fflush(stdout) == 0 ? dbcheck::kExitSound : dbcheck::kExitNotChecked;
    } else if (options && arg == "--json") {
      json = true;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option '" + arg + "'");
    } else if (haveDirectory) {
      return UsageError("only one directory may be given");
    } else {
      directory = arg;
      haveDirectory = true;
    }
  }
  const dbcheck::CheckResult result = dbcheck::CheckDatabases(directory);
  const std::string report = json ? dbcheck::JsonReport(result) : dbcheck::TextReport(result);
  std::fwrite(report.data(), 1, report.size(), stdout);
  if (std::fflush(stdout) != 0) return dbcheck::kExitNotChecked;
  return result.ExitCode();
}
