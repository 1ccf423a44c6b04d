// The build program run for real: whole standard output and exit code of
// each dialogue, and the bytes of the four files it makes.
#include <gtest/gtest.h>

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
// Plays whole dialogues with the built program and compares everything it prints, its exit code
// and the files left in its directory. The constants below are the pieces a dialogue is put
// together from, joined in the order the program prints them. Input comes from a pipe and is not
// echoed, so the text after a question follows it on the same line. Three endings occur: 0 for a
// build or a skipped one, 2 without a message file and 99 for a failed build.
const std::string kQuestion = "Ok to build CV data base files (Y/N):";
const std::string kRespond = "Respond with a Y or N answer.....\n";
const std::string kEnd =
    "Press any key to end"
    "Copyright (c) 2026 the Corvane maintainers.\n"
    "Creates the empty customer and activity databases.\n";
// Printed before the outcome is known, so it also opens the failing dialogues, even where the
// activity database is the cause.
const std::string kBuilding =
    "Begin building data base files\n"
    "Building customer data base CUSTDB\n";

TEST_F(ProgramTest, WrongAnswersAreAskedAgainAndNoSkipsTheBuild) {
  PutShippedMessageFile();
  // The "x" and the empty line are both refused and the question comes again: three questions and
  // two refusals before the "n" counts.
  const auto result = RunDbmake(dir_, "x\n\nn\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kBanner + kQuestion + kRespond + kQuestion + kRespond + kQuestion +
                               "Build database files skipped.....\n" + kEnd);
  EXPECT_EQ(Names(), std::vector<std::string>{"cvmsg.err"});
}

TEST_F(ProgramTest, ClosedInputCountsAsNo) {
  PutShippedMessageFile();
  // The input ends before any answer. The question must not be repeated here, or the program would
  // ask for ever.
  const auto result = RunDbmake(dir_, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kBanner + kQuestion + "Build database files skipped.....\n" + kEnd);
}

TEST_F(ProgramTest, YesBuildsBothDatabases) {
  PutShippedMessageFile();
  // A whole word is taken as yes; other tests answer with a single "Y" or "y".
  const auto result = RunDbmake(dir_, "yes\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kBanner + kQuestion + kBuilding + "Database files built...\n" + kEnd);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ACTDB._DA", "ACTDB._IX", "CUSTDB._DA",
                                               "CUSTDB._IX", "cvmsg.err"}));
  // Customer keys 6, 10, 10, 32; activity keys 16, 32 (page size 62 L + 564).
  EXPECT_EQ(FileBytes("CUSTDB._DA"), EmptyDataFile(297, 4));
  // The first number of each pair is the page size: 62 * 6 + 564 = 936, 62 * 10 + 564 = 1184, 62 *
  // 32 + 564 = 2548.
  EXPECT_EQ(FileBytes("CUSTDB._IX"), EmptyIndexFile({{936, 0}, {1184, 1}, {1184, 1}, {2548, 1}}));
  EXPECT_EQ(FileBytes("ACTDB._DA"), EmptyDataFile(512, 2));
  // The 16-character key gives 62 * 16 + 564 = 1556.
  EXPECT_EQ(FileBytes("ACTDB._IX"), EmptyIndexFile({{1556, 0}, {2548, 1}}));
}

TEST_F(ProgramTest, ExistingCustomerDataFileFailsWithMessage196) {
  PutShippedMessageFile();
  PutText("CUSTDB._DA", "keep me");
  const auto result = RunDbmake(dir_, "Y\n");
  EXPECT_EQ(result.exitCode, 99);
  EXPECT_EQ(result.output, kBanner + kQuestion + kBuilding +
                               "Error occured build database files\n"
                               "\n"
                               "Database CUSTDB not built: file CUSTDB._DA exists already\n");
  // The existing file keeps its seven bytes, and the listing below shows that no CUSTDB._IX was
  // made beside it.
  EXPECT_EQ(FileBytes("CUSTDB._DA"), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  // The activity database was still made; nothing is deleted.
  EXPECT_EQ(Names(), (std::vector<std::string>{"ACTDB._DA", "ACTDB._IX", "CUSTDB._DA",
                                               "cvmsg.err"}));
}

TEST_F(ProgramTest, MissingMessageFileEndsBeforeTheQuestion) {
  // A yes is waiting in the input, yet the program stops before reading it, so no database file
  // may appear.
  const auto result = RunDbmake(dir_, "y\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.output, kBanner +
                               "Error opening error message file cvmsg.err\n"
                               "Error code: 2\n"
                               "Unit      : VoErrors 1.01\n");
  EXPECT_TRUE(Names().empty());
}

TEST_F(ProgramTest, UpperCaseMessageFileIsFound) {
  // The name is spelled in upper case alone, which a case-sensitive file system does not match
  // with cvmsg.err.
  PutShippedMessageFile("CVMSG.ERR");
  const auto result = RunDbmake(dir_, "n\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kBanner + kQuestion + "Build database files skipped.....\n" + kEnd);
}

TEST_F(ProgramTest, MessageFileWithoutTheMessageStillEndsWith99) {
  // The file can be opened but holds nothing except title lines, so the program starts normally
  // and fails when it looks up message 196.
  PutText("cvmsg.err", "Title\r\nTitle\r\n");
  // This time an activity file stands in the way, and the exit code is 99 just the same.
  PutText("ACTDB._IX", "x");
  const auto result = RunDbmake(dir_, "y\n");
  EXPECT_EQ(result.exitCode, 99);
  EXPECT_EQ(result.output, kBanner + kQuestion + kBuilding +
                               "Error occured build database files\n"
                               "\n"
                               "Message number 196 not found!\n");
}

}  // namespace
