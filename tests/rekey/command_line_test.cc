// rekey's command line: --help and --version touch nothing and end with 0, a
// data directory is worked in as the current directory would be, --yes
// answers the question, --data-fix and --no-data-fix choose the data-fix
// mode for one run, and any other argument ends with 2 and the usage on
// standard error, before anything is touched.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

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
       "Usage: rekey [--yes] [--summary FILE] [--backup DIR] [--dry-run] [--force] [--data-fix] "
       "[--no-data-fix] [DIRECTORY]\n"},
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
                           "--summary FILE", "It works in DIRECTORY", "--data-fix ",
                           "--no-data-fix ", "actlog._fx (9692 bytes a record)"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

TEST_F(CommandLineTest, BadArgumentsEndWith2AndTouchNothing) {
  PutEmptyDatabases(dir());
  const std::vector<std::string> before = DirectoryNames();
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"-x"}, {"one", "two"}, {"--summary"}, {"--yes=1"},
      {"no-such-directory"}, {""}, {"--summary="},
      {"--data-fix", "--no-data-fix"}, {"--no-data-fix", "--yes", "--data-fix"},
      {"--data-fix=1"},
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

// One customer and one activity that fail the data checks (a customer
// number of five characters and a blank, a customer that CUSTDB lacks)
// beside one of each that passes (its date written with blanks). With
// --data-fix the run says so, logs the two and leaves them out; with
// --no-data-fix it copies all four and logs nothing; without either it does
// what the build chose. The summary file tells which.
TEST_F(CommandLineTest, DataFixOptionsChooseTheModeForOneRun) {
  const Bytes goodCustomer = Customer("C00001", "ABCDEFGHIJ", "", "Smith");
  const Bytes shortNumber = Customer("C0002 ", "ABCDEFGHIJ", "", "Jones");
  const Bytes known = Activity("C000014  229AAAA", "known", Note(20));
  const Bytes unknown = Activity("C00003960101BBBB", "unknown", Note(20));
  ChainedFile activities;
  activities.PutRecord(known, {1});
  activities.PutRecord(unknown, {2});
  const Bytes oldActivities = activities.Build();
  const std::string rebuilt =
      "\n\nProcessing customers.....\n\nProcessing customer activities.....\n\n"
      "Customers and Activities rebuilt.\n";
  struct Case {
    std::vector<std::string> args;
    bool dataFix;
  };
  for (const Case& c : {Case{{"--data-fix"}, true}, Case{{"--no-data-fix"}, false},
                        Case{{}, BuiltWithDataFixMode()}}) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::filesystem::remove_all("run");
    std::filesystem::create_directory("run");
    WriteFileBytes("run/CUSTDB._DA", DataFile(DataHeader{}, {goodCustomer, shortNumber}));
    WriteFileBytes("run/ACTDB._DA", oldActivities);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--summary", "s.json", "run"});
    const RunResult run = RunProgram(kRekeyPath, args, dir(), "y\n");
    EXPECT_EQ(run.exitCode, 0);
    nlohmann::json summary;
    {
      std::ifstream in("s.json");
      summary = nlohmann::json::parse(in, nullptr, false);
    }
    ASSERT_FALSE(summary.is_discarded());
    EXPECT_EQ(summary.at("dataFix"), c.dataFix);
    ASSERT_EQ(chdir("run"), 0);
    const StoreContents customers = ReadStore("CUSTDB", 4);
    const StoreContents acts = ReadStore("ACTDB", 2);
    ASSERT_EQ(customers.keys.size(), 4u);
    ASSERT_EQ(acts.keys.size(), 2u);
    if (c.dataFix) {
      EXPECT_EQ(run.output, DialogueHead() + kVerifyLine + rebuilt + FixSummary(1, 1));
      EXPECT_EQ(ReadFileBytes("custlog._fx"), shortNumber);
      Bytes area = unknown;
      area.resize(9692, 0);
      EXPECT_EQ(ReadFileBytes("actlog._fx"), area);
      EXPECT_EQ(customers.keys[0], std::vector<engine::TreeEntry>{Entry("C00001", 1)});
      // The date is stored as checked: year and month padded with 0.
      EXPECT_EQ(acts.keys[0], std::vector<engine::TreeEntry>{Entry("C00001040229AAAA", 1)});
      EXPECT_EQ(summary.at("stores").at(0).at("rejected"), 1);
      EXPECT_EQ(summary.at("stores").at(1).at("rejected"), 1);
    } else {
      EXPECT_EQ(run.output, DialogueHead() + rebuilt);
      EXPECT_EQ(ReadFileBytes("custlog._fx"), Bytes{});
      EXPECT_EQ(ReadFileBytes("actlog._fx"), Bytes{});
      EXPECT_EQ(customers.keys[0].size(), 2u);
      ASSERT_EQ(acts.keys[0].size(), 2u);
      EXPECT_EQ(acts.keys[0][0].key, "C000014  229AAAA");
    }
    ASSERT_EQ(chdir(".."), 0);
  }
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
