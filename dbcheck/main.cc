// dbcheck: checks the customer and activity databases of a directory
// without changing them, and tells whether they are sound. Arguments:
// --help, --version, --json, --all and a data directory (command_line.h).
#include <cstdio>
#include <string>

#include "appdb/command_line.h"
#include "appdb/data_directory_lock.h"
#include "storecheck/check.h"
#include "dbcheck/command_line.h"
#include "dbcheck/report.h"
#include "platform/console.h"
#include "platform/exit_chain.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  platform::OpenMissingStandardStreams();
  appdb::TakeCommandLine(argc, argv, dbcheck::CheckProgramDescription());
  const bool json = appdb::OptionGiven(dbcheck::kJsonOption);
  storecheck::CheckOptions options;
  options.listAll = appdb::OptionGiven(dbcheck::kAllOption);
  const std::string& given = appdb::CommandLine.directory;
  const std::string directory = given.empty() ? "." : given;
  // Held shared for the whole run: a program that changes the files holds
  // it exclusive, and then the check does not run (standard error, 2).
  appdb::LockDataDirectory("dbcheck", platform::DirectoryLock::Mode::kShared, directory,
                           storecheck::kExitNotChecked);
  const storecheck::CheckResult result = storecheck::CheckDatabases(directory, options);
  // A failed write of the report ends with the runtime's report (101).
  platform::Write(json ? dbcheck::JsonReport(result) : dbcheck::TextReport(result));
  // The counts of the rebuild reports: standard error, beside the text.
  if (!json) std::fputs(dbcheck::ReportCountLines(result).c_str(), stderr);
  platform::Halt(result.ExitCode());
}
