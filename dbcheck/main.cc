// dbcheck: checks the customer and activity databases of a directory
// without changing them, and tells whether they are sound. Arguments:
// --help, --version, --json, --all and a data directory (command_line.h).
#include <cstdio>
#include <string>

#include "appdb/command_line.h"
#include "dbcheck/check.h"
#include "dbcheck/command_line.h"
#include "dbcheck/report.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  platform::OpenMissingStandardStreams();
  appdb::TakeCommandLine(argc, argv, dbcheck::CheckProgramDescription());
  const bool json = appdb::OptionGiven(dbcheck::kJsonOption);
  dbcheck::CheckOptions options;
  options.listAll = appdb::OptionGiven(dbcheck::kAllOption);
  const std::string& given = appdb::CommandLine.directory;
  const dbcheck::CheckResult result = dbcheck::CheckDatabases(given.empty() ? "." : given, options);
  const std::string report = json ? dbcheck::JsonReport(result) : dbcheck::TextReport(result);
  std::fwrite(report.data(), 1, report.size(), stdout);
  if (std::fflush(stdout) != 0) return dbcheck::kExitNotChecked;
  return result.ExitCode();
}
