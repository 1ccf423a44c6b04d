// The build program run for real: whole standard output and exit code of
// each dialogue, and the bytes of the four files it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/dbmake/program_runner.h"
#include "tests/support/store_images.h"

namespace {

using dbmake_test::Bytes;
using dbmake_test::ProgramTest;
using dbmake_test::RunDbmake;
using test_support::EmptyDataFile;
using test_support::EmptyIndexFile;

using dbmake_test::kBanner;
// No line end follows the question, and piped input is not echoed, so whatever the program prints
// next continues on the same line. The expected outputs therefore join kQuestion directly to the
// following text.
const std::string kQuestion = "Ok to build CV data base files (Y/N):";
const std::string kRespond = "Respond with a Y or N answer.....\n";
const std::string kEnd =
    "Press any key to end"
    "Copyright (c) 2026 the Corvane maintainers.\n"
    "Creates the empty customer and activity databases.\n";
// Printed as soon as the answer is yes, before existing files are reported, so the failing
// dialogues below contain it as well.
const std::string kBuilding =
    "Begin building data base files\n"
    "Building customer data base CUSTDB\n";

TEST_F(ProgramTest, WrongAnswersAreAskedAgainAndNoSkipsTheBuild) {
  PutShippedMessageFile();
  // Three answers: "x" and the empty line are each refused and the question repeated, then "n"
  // ends the loop. Nothing is left for the closing key, so this also checks that end of input does
  // not hold up the ending.
  const auto result = RunDbmake(dir_, "x\n\nn\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kBanner + kQuestion + kRespond + kQuestion + kRespond + kQuestion +
                               "Build database files skipped.....\n" + kEnd);
  EXPECT_EQ(Names(), std::vector<std::string>{"cvmsg.err"});
}

TEST_F(ProgramTest, ClosedInputCountsAsNo) {
  PutShippedMessageFile();
  // End of input at the first question must end the loop at once. Treating it as a wrong answer
  // would show kRespond here and repeat the question without end.
  const auto result = RunDbmake(dir_, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kBanner + kQuestion + "Build database files skipped.....\n" + kEnd);
}

TEST_F(ProgramTest, YesBuildsBothDatabases) {
  PutShippedMessageFile();
  // The whole word is accepted, not just the single letter.
  const auto result = RunDbmake(dir_, "yes\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kBanner + kQuestion + kBuilding + "Database files built...\n" + kEnd);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ACTDB._DA", "ACTDB._IX", "CUSTDB._DA",
                                               "CUSTDB._IX", "cvmsg.err"}));
  // Customer keys 6, 10, 10, 32; activity keys 16, 32 (page size 62 L + 564).
  EXPECT_EQ(FileBytes("CUSTDB._DA"), EmptyDataFile(297, 4));
  // The first number of each pair is the page size from the formula above: 62 * 6 + 564 = 936, 62
  // * 10 + 564 = 1184 and 62 * 32 + 564 = 2548. The pairs stand in key order, and only the first
  // key has 0 as its second number.
  EXPECT_EQ(FileBytes("CUSTDB._IX"), EmptyIndexFile({{936, 0}, {1184, 1}, {1184, 1}, {2548, 1}}));
  EXPECT_EQ(FileBytes("ACTDB._DA"), EmptyDataFile(512, 2));
  // Same formula: 62 * 16 + 564 = 1556 and 62 * 32 + 564 = 2548.
  EXPECT_EQ(FileBytes("ACTDB._IX"), EmptyIndexFile({{1556, 0}, {2548, 1}}));
}

TEST_F(ProgramTest, ExistingCustomerDataFileFailsWithMessage196) {
  PutShippedMessageFile();
  PutText("CUSTDB._DA", "keep me");
  const auto result = RunDbmake(dir_, "Y\n");
  EXPECT_EQ(result.exitCode, 99);
  // A failed build ends without kEnd: it neither asks for a key nor repeats the notices.
  EXPECT_EQ(result.output, kBanner + kQuestion + kBuilding +
                               "Error occured build database files\n"
                               "\n"
                               "Database CUSTDB not built: file CUSTDB._DA exists already\n");
  EXPECT_EQ(FileBytes("CUSTDB._DA"), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  // Both stores are looked at before anything is made: nothing was built.
  EXPECT_EQ(Names(), (std::vector<std::string>{"CUSTDB._DA", "cvmsg.err"}));
}

// Whichever files exist, of either store, nothing is built and the lines
// name exactly those files, each under its own store.
TEST_F(ProgramTest, ExistingFilesOfEitherStoreBuildNothingAndAreNamed) {
  PutShippedMessageFile();
  // Each case lists the files put there beforehand and the exact lines expected. The last one
  // covers both stores: CUSTDB is reported before ACTDB, and two files of one store share a line,
  // separated by a comma.
  const struct {
    std::vector<std::string> there;
    std::string lines;
  } cases[] = {
      {{"ACTDB._DA"}, "Database ACTDB not built: file ACTDB._DA exists already\n"},
      {{"ACTDB._IX"}, "Database ACTDB not built: file ACTDB._IX exists already\n"},
      {{"CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"},
       "Database CUSTDB not built: file CUSTDB._IX exists already\n"
       "Database ACTDB not built: file ACTDB._DA, ACTDB._IX exists already\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    // The cases share one directory, so files of the previous case have to go first; otherwise the
    // second case would report ACTDB._DA too. Removing a name that does not exist fails
    // harmlessly, and the result is ignored.
    for (const char* name : {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"}) {
      std::remove(Path(name).c_str());
    }
    for (const std::string& name : c.there) PutText(name, "keep me");
    const auto result = RunDbmake(dir_, "y\n");
    EXPECT_EQ(result.exitCode, 99);
    EXPECT_EQ(result.output, kBanner + kQuestion + kBuilding +
                                 "Error occured build database files\n\n" + c.lines);
    std::vector<std::string> expected = c.there;
    expected.push_back("cvmsg.err");
    // The comparison depends on order, and the case lists follow the report, CUSTDB first. Sorted
    // by byte value, the last case becomes ACTDB._DA, ACTDB._IX, CUSTDB._IX, cvmsg.err, since
    // capitals come before small letters.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected);
    // The contents are compared too, because a file emptied or rewritten in place would still pass
    // the check on names.
    for (const std::string& name : c.there) EXPECT_EQ(FileBytes(name), test_support::Text("keep me"));
  }
}

TEST_F(ProgramTest, MissingMessageFileEndsBeforeTheQuestion) {
  // An answer is waiting in the input, yet the expected output has no question: the message file
  // is looked for first.
  const auto result = RunDbmake(dir_, "y\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.output, kBanner +
                               "Error opening error message file cvmsg.err\n"
                               "Error code: 2\n"
                               "Unit      : VoErrors 1.01\n");
  EXPECT_TRUE(Names().empty());
}

TEST_F(ProgramTest, UpperCaseMessageFileIsFound) {
  PutShippedMessageFile("CVMSG.ERR");
  const auto result = RunDbmake(dir_, "n\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kBanner + kQuestion + "Build database files skipped.....\n" + kEnd);
}

TEST_F(ProgramTest, MessageFileWithoutTheMessageStillEndsWith99) {
  // Two title lines and no numbered message, so the file opens but the lookup of 196 fails.
  PutText("cvmsg.err", "Title\r\nTitle\r\n");
  // One existing file is enough to make the build fail and need message 196.
  PutText("ACTDB._IX", "x");
  const auto result = RunDbmake(dir_, "y\n");
  EXPECT_EQ(result.exitCode, 99);
  // The missing text changes only the last line; the exit code remains that of the failed build.
  EXPECT_EQ(result.output, kBanner + kQuestion + kBuilding +
                               "Error occured build database files\n"
                               "\n"
                               "Message number 196 not found!\n");
}

}  // namespace

namespace {

using dbmake_test::ProgramTest;

// An installed dbmake (<prefix>/bin/dbmake) reads the installed message file
// (<prefix>/share/corvane/cvmsg.err) when the data directory has none; the
// data directory's own file comes first. When neither has one, the line on
// standard error says where it looked.
TEST_F(ProgramTest, TheInstalledMessageFileServesWhenTheDataDirectoryHasNone) {
  const std::string prefix = Path("prefix");
  std::filesystem::create_directories(prefix + "/bin");
  std::filesystem::create_directories(prefix + "/share/corvane");
  // The program is copied because the installed directory it reports lies beside its own bin
  // directory. Run from its build location, it would not look under this prefix.
  std::filesystem::copy_file(dbmake_test::kDbmakePath, prefix + "/bin/dbmake");
  std::filesystem::create_directory(Path("data"));
  const std::string program = prefix + "/bin/dbmake";

  // Both directories exist but hold no message file yet, so both lookups fail. Standard output is
  // the same as without an installation; the places searched appear only on standard error.
  auto run = test_support::RunProgram(program, {}, Path("data"), "n\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output, dbmake_test::kBanner +
                            "Error opening error message file cvmsg.err\n"
                            "Error code: 2\n"
                            "Unit      : VoErrors 1.01\n");
  EXPECT_EQ(run.errors, "dbmake: cvmsg.err is in neither the data directory (" + Path("data") +
                            ") nor the installed data directory (" + prefix +
                            "/share/corvane)\n");

  // The installed file: its message is the one shown.
  test_support::WriteFileText(prefix + "/share/corvane/cvmsg.err",
                              "T\r\nT\r\n196 Installed^^^message^i^\r\n");
  // The existing file forces a failed build, the way to get message 196 printed and so see which
  // message file was read.
  PutText("data/CUSTDB._DA", "x");
  run = test_support::RunProgram(program, {}, Path("data"), "y\n");
  EXPECT_EQ(run.exitCode, 99);
  EXPECT_TRUE(run.output.ends_with("\nInstalled CUSTDB message CUSTDB._DA\n")) << run.output;

  // The data directory's own file comes first.
  test_support::WriteFileText(Path("data/cvmsg.err"), "T\r\nT\r\n196 Own^^^message^i^\r\n");
  // CUSTDB._DA is still there from the run before, so the build fails again. The installed file is
  // also still in place, so the word "Own" in the output can only come from precedence.
  run = test_support::RunProgram(program, {}, Path("data"), "y\n");
  EXPECT_EQ(run.exitCode, 99);
  EXPECT_TRUE(run.output.ends_with("\nOwn CUSTDB message CUSTDB._DA\n")) << run.output;
}

}  // namespace
