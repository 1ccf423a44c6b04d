// Error recording: the packed value, the recording form, the detail text,
// the fatal form and FatalStop.
#include <gtest/gtest.h>

#include <string>

#include "appdb/errors.h"
#include "appdb/messages.h"
#include "appdb/startup.h"
#include "engine/guards.h"
#include "platform/console.h"
#include "platform/exit_chain.h"
#include "tests/appdb/appdb_support.h"
#include "tests/support/fresh_state_test.h"

namespace {

using appdb_test::AppDbTest;
using appdb_test::NotedValue;
using appdb_test::NoteValue;
using appdb_test::RunInChild;

// Checks how four bytes are packed into one error value, when ReportError returns and when it ends
// the program, and what FatalStop has done before the exit steps run. Bodies that end the program
// run in a forked child: the parent sees its exit code and output, and values from inside come
// back through NoteValue and NotedValue.
TEST_F(AppDbTest, RecordingFormPacksTheFourBytesAndPrintsNothing) {
  const auto result = RunInChild([] {
    const appdb::PackedError packed = appdb::ReportError(8, 4, 0, 194);
    NoteValue("returned", packed);
    NoteValue("prior", appdb::PriorError());
    appdb::ReportError(8, 5, 3, 197);
    NoteValue("replaced", appdb::PriorError());
  });
  EXPECT_EQ(result.exitCode, appdb_test::kBodyReturned);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(NotedValue("returned"), 3254780936LL);  // C2000408h
  EXPECT_EQ(NotedValue("prior"), 3254780936LL);
  EXPECT_EQ(NotedValue("replaced"), 0xC5030508LL);
}

using PackedErrorTest = test_support::FreshStateTest;

TEST_F(PackedErrorTest, PrintsAsSigned) {
  // The fourth byte is the highest, and 196 (C4h) sets the sign bit: C4000508h is 3288335624, and
  // less 4294967296 that is -1006631672. A fourth byte of 127 is the largest that still prints as
  // positive.
  EXPECT_EQ(appdb::SignedDecimal(appdb::PackError(8, 5, 0, 196)), "-1006631672");
  EXPECT_EQ(appdb::SignedDecimal(appdb::PackError(8, 1, 0, 0)), "264");
  EXPECT_EQ(appdb::SignedDecimal(appdb::PackError(255, 255, 255, 127)), "2147483647");
}

using ErrorDetailTest = test_support::FreshStateTest;

TEST_F(ErrorDetailTest, IsCutTo255Characters) {
  appdb::SetErrorDetail(std::string(300, 'd'));
  EXPECT_EQ(appdb::VoErrors.ErrorDetail, std::string(255, 'd'));
  appdb::SetErrorDetail("CUSTDB._DA");
  EXPECT_EQ(appdb::VoErrors.ErrorDetail, "CUSTDB._DA");
}

TEST_F(AppDbTest, FatalFormWithoutPriorErrorOrMessageFile) {
  const auto result = RunInChild([] { appdb::ReportError(3, 7, 42, 0); });
  const std::string rule(32, '_');
  EXPECT_EQ(result.exitCode, 42);
  // The third argument, 42, is the exit code. Of the four line ends, one closes the rule, one
  // makes a blank line and two belong to the empty titles.
  EXPECT_EQ(result.output, rule + "\nFatal Error: 3 7 42 0\n" + rule + "\n\n\n\n");
}

TEST_F(AppDbTest, FatalFormShowsThePriorErrorAndTheTitles) {
  appdb_test::WriteFileText("t.err", "  First title \r\nSecond title\r\n");
  const auto result = RunInChild([] {
    appdb::LoadMessages("t");
    // This call returns and leaves the prior error that the fatal call after it prints above its
    // own block.
    appdb::ReportError(8, 5, 0, 196);
    appdb::ReportError(1, 2, 3, 1);
  });
  const std::string rule30(30, '_');
  const std::string rule32(32, '_');
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.output, rule30 + "\nPrior error: -1006631672\n" + rule30 + "\n" + rule32 +
                               "\nFatal Error: 1 2 3 1\n" + rule32 +
                               "\n\nFirst title\nSecond title\n");
}

TEST_F(AppDbTest, FatalStopShutsDownBeforeTheExitChainRuns) {
  // Static, so that the exit step, a lambda without captures, can still use it.
  static platform::ExitStep saved = nullptr;
  const auto result = RunInChild([] {
    int32_t request = 0;
    int32_t heap = 0;
    appdb::DatabaseStartUp(&request, &heap, 1024);
    saved = platform::ExitProc;
    platform::ExitProc = [] {
      platform::ExitProc = saved;
      NoteValue("engineReady", engine::EngineReady ? 1 : 0);
      NoteValue("sectionSize", appdb::ActiveSectionSize);
    };
    appdb::FatalStop(99);
  });
  EXPECT_EQ(result.exitCode, 99);
  EXPECT_EQ(result.output, "");
  // A noted 0 also proves that the step ran, since a missing note would read as -1.
  EXPECT_EQ(NotedValue("engineReady"), 0);
  EXPECT_EQ(NotedValue("sectionSize"), 0);
}

}  // namespace
