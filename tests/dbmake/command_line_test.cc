// dbmake's command line: --help and --version touch nothing and end with 0, a
// data directory is worked in as the current directory would be (its message
// file included), --yes answers the question, and any other argument ends
// with 2 and the usage on standard error before anything is touched.
#include <gtest/gtest.h>

#include <filesystem>

#include "appdb/command_line.h"
#include "tests/dbmake/program_runner.h"

namespace {

using dbmake_test::kDbmakePath;
using dbmake_test::ProgramTest;
using test_support::RunProgram;

using dbmake_test::kBanner;
const std::string kBuilt =
    "Begin building data base files\n"
    "Building customer data base CUSTDB\n"
    "Database files built...\n"
    "Press any key to end"
    "Copyright (c) 2026 the Corvane maintainers.\n"
    "Creates the empty customer and activity databases.\n";

TEST_F(ProgramTest, HelpVersionAndBadArgumentsTouchNothing) {
  PutShippedMessageFile();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string outputStarts;
    std::string errorsStart;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: dbmake [--yes] [DIRECTORY]\n", ""},
      {{"--version"}, 0,
       "dbmake (Corvane database programs) " + std::string(appdb::SuiteVersion()) +
           "\nCorvane Database Build, dialogue version 1.01\n",
       ""},
      {{"--summary", "x"}, 2, "", "dbmake: unknown option '--summary'\nUsage: dbmake "},
      {{"a", "b"}, 2, "", "dbmake: only one data directory"},
      {{"missing"}, 2, "", "dbmake: cannot work in 'missing'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const dbmake_test::RunResult run = RunProgram(kDbmakePath, c.args, dir_, "y\n");
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.output.starts_with(c.outputStarts)) << run.output;
    if (c.outputStarts.empty()) {
      EXPECT_EQ(run.output, "");
    }
    EXPECT_TRUE(run.errors.starts_with(c.errorsStart)) << run.errors;
    EXPECT_EQ(Names(), std::vector<std::string>{"cvmsg.err"});
  }
}

TEST_F(ProgramTest, DataDirectoryAndYes) {
  std::filesystem::create_directory(Path("data"));
  PutShippedMessageFile("data/cvmsg.err");
  // Started elsewhere; the message file is the data directory's.
  const dbmake_test::RunResult run = RunProgram(kDbmakePath, {"--yes", Path("data")}, "/", "n\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, kBanner + "Ok to build CV data base files (Y/N):Y\n" + kBuilt);
  EXPECT_EQ(test_support::DirectoryNames(Path("data")),
            (std::vector<std::string>{"ACTDB._DA", "ACTDB._IX", "CUSTDB._DA", "CUSTDB._IX",
                                      "cvmsg.err"}));
  EXPECT_EQ(Names(), std::vector<std::string>{"data"});
  // Without a message file in the data directory the program stops before
  // the question, as in the current directory.
  std::filesystem::create_directory(Path("empty"));
  const dbmake_test::RunResult bare = RunProgram(kDbmakePath, {"-y", "empty"}, dir_, "");
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_EQ(test_support::DirectoryNames(Path("empty")), std::vector<std::string>{});
}

}  // namespace
