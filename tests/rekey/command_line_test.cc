// rekey's command line: --help and --version touch nothing and end with 0, a
// data directory is worked in as the current directory would be, --yes
// answers the question, and any other argument ends with 2 and the usage
// on standard error, before anything is touched.
#include <gtest/gtest.h>

#include <filesystem>

#include "appdb/command_line.h"
#include "tests/rekey/rekey_fixture.h"

namespace rekey_test {
namespace {

using CommandLineTest = RekeyTest;

void PutEmptyDatabases(const std::string& dir) {
  std::filesystem::create_directories(dir);
  WriteFileBytes(dir + "/CUSTDB._DA", HeaderSlot(DataHeader{}));
  WriteFileBytes(dir + "/ACTDB._DA", ChainedFile().Build());
}

const std::vector<std::string> kRebuiltNames = {"ACTDB._DA",  "ACTDB._IX",  "CUSTDB._DA",
                                                "CUSTDB._IX", "actlog._fx", "custlog._fx"};

TEST_F(CommandLineTest, HelpAndVersionTouchNothing) {
  PutEmptyDatabases(dir());
  const std::vector<std::string> before = DirectoryNames();
  struct Case {
    std::vector<std::string> args;
    std::string starts;
  };
  const Case cases[] = {
      {{"--help"},
       "Usage: rekey [--yes] [--summary FILE] [--backup DIR] [--dry-run] [--force] [DIRECTORY]\n"},
      {{"-h"}, "Usage: rekey "},
      {{"--yes", "--help", "elsewhere"}, "Usage: rekey "},
      {{"--version"}, "rekey (Corvane database programs) " + std::string(appdb::SuiteVersion()) +
                          "\nCorvane Database Fix, dialogue version 2.01\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const RunResult run = RunProgram(kRekeyPath, c.args, dir(), "y\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.output.starts_with(c.starts)) << run.output;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(DirectoryNames(), before);
  }
  const std::string help = RunProgram(kRekeyPath, {"--help"}, dir(), "").output;
  for (const char* part : {"Exit codes:", "  49 ", "  251 ", "CUSTDB._SA", "custlog._fx",
                           "--summary FILE", "It works in DIRECTORY"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

TEST_F(CommandLineTest, BadArgumentsEndWith2AndTouchNothing) {
  PutEmptyDatabases(dir());
  const std::vector<std::string> before = DirectoryNames();
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"-x"}, {"one", "two"}, {"--summary"}, {"--yes=1"},
      {"no-such-directory"}, {""}, {"--summary="},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult run = RunProgram(kRekeyPath, args, dir(), "y\n");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(run.errors.starts_with("rekey: ")) << run.errors;
    EXPECT_NE(run.errors.find("\nUsage: rekey "), std::string::npos) << run.errors;
    EXPECT_EQ(DirectoryNames(), before);
  }
}

TEST_F(CommandLineTest, ADataDirectoryIsWorkedInAsTheCurrentOneWouldBe) {
  PutEmptyDatabases("data");
  const std::string transcript = DialogueHead() + BuiltVerifyLine() +
                                 "\n\nProcessing customers.....\n\nProcessing customer "
                                 "activities.....\n\nCustomers and Activities rebuilt.\n" +
                                 BuiltFixSummary();
  // Started in the test's directory, the summary file named from there.
  const RunResult run =
      RunProgram(kRekeyPath, {"data", "--summary", "s.json"}, dir(), "y\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, transcript);
  EXPECT_EQ(DirectoryNames("data"), kRebuiltNames);
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"data", "s.json"}));

  // An absolute directory, and "--" before a name that starts with "-".
  PutEmptyDatabases("-data");
  const RunResult dashed = RunProgram(kRekeyPath, {"--yes", "--", dir() + "/-data"}, "/", "");
  EXPECT_EQ(dashed.exitCode, 0);
  EXPECT_EQ(DirectoryNames("-data"), kRebuiltNames);
}

TEST_F(CommandLineTest, YesAnswersTheQuestionAndShowsTheAnswer) {
  PutEmptyDatabases(dir());
  for (const char* yes : {"--yes", "-y"}) {
    // The input is not read: a "n" waiting there does not decline.
    const RunResult run = RunProgram(kRekeyPath, {yes}, dir(), "n\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, DialogueHead() + "Y\n" + BuiltVerifyLine() +
                              "\n\nProcessing customers.....\n\nProcessing customer "
                              "activities.....\n\nCustomers and Activities rebuilt.\n" +
                              BuiltFixSummary());
  }
}

}  // namespace
}  // namespace rekey_test
