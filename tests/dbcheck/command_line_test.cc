// dbcheck's command line follows the conventions of dbmake and rekey: --help
// and --version on standard output with 0, a data directory given from
// anywhere, and a wrong argument refused with the usage on standard error
// and 2, nothing checked.
#include <gtest/gtest.h>

#include "appdb/command_line.h"
#include "tests/dbcheck/dbcheck_fixture.h"

namespace dbcheck_test {
namespace {

using CommandLineTest = DbcheckTest;

TEST_F(CommandLineTest, HelpNamesTheFilesAndEveryExitCode) {
  const auto help = Run({"-h"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.errors, "");
  for (const char* part : {"Usage: dbcheck [--json] [--all] [DIRECTORY]\n",
                           "Files, in the data directory:", "CUSTDB._IX, ACTDB._IX",
                           "Exit codes:", "  1  damage was found", "It works in DIRECTORY"}) {
    EXPECT_NE(help.output.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(Run({"--version"}).output,
            "dbcheck (Corvane database programs) " + std::string(appdb::SuiteVersion()) +
                "\nCorvane Database Check\n");
}

TEST_F(CommandLineTest, WrongArgumentsAreRefusedOnStandardError) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--fast"}, {"a", "b"}, {"--json=yes"}, {"--all=yes"}}) {
    SCOPED_TRACE(args[0]);
    const auto run = Run(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(run.errors.starts_with("dbcheck: ")) << run.errors;
    EXPECT_NE(run.errors.find("\nUsage: dbcheck [--json] [--all] [DIRECTORY]\n"),
              std::string::npos);
  }
}

TEST_F(CommandLineTest, ADataDirectoryIsCheckedFromAnywhere) {
  MakeEmptyStores();
  const auto run = test_support::RunProgram(kDbcheckPath, {"--json", dir()}, "/", "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("\"exitCode\""), std::string::npos) << run.output;
}

}  // namespace
}  // namespace dbcheck_test
