// dbcheck: checks the customer and activity databases of a directory
// without changing them, and tells whether they are sound. Arguments:
// --help, --version, --json and a data directory (command_line.h).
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
  const std::string& given = appdb::CommandLine.directory;
  const dbcheck::CheckResult result = dbcheck::CheckDatabases(given.empty() ? "." : given);
  const std::string report = json ? dbcheck::JsonReport(result) : dbcheck::TextReport(result);
  std::fwrite(report.data(), 1, report.size(), stdout);
  if (std::fflush(stdout) != 0) return dbcheck::kExitNotChecked;
  if (!json) {
    const std::string reports = dbcheck::ReportCountLines(result);
    std::fputs(reports.c_str(), stderr);
  }
  return result.ExitCode();
}
