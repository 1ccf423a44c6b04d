// Every kind of file call failing in a whole run of rekey over both
// databases: opens, creates, closes, deletes, renames, existence checks,
// duplicates, commits, directory syncs, seeks, reads (failing, and coming
// up short) and writes, the Nth call of the kind once and from the Nth on,
// for every N until the fault no longer fires (every N up to 48, then a
// step of a twelfth of N: reads and seeks are counted in the thousands). The
// run must not crash; it reports the failure (a non-zero exit code: 49, 251
// before its start-up completed, or the runtime's I/O error number when a
// fix log cannot be closed) or ends as an uninterrupted run does; and the
// next run, without faults, ends as an uninterrupted one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/dos_calls.h"
#include "tests/rekey/rebuild_runs.h"
#include "tests/rekey/rekey_fixture.h"
#include "tests/support/call_faults.h"

namespace rekey_test {
namespace {

using test_support::FileCall;

constexpr int64_t kMostCalls = 20000;  // no run of the small fixture makes more

class EveryCallTest : public RekeyTest, public ::testing::WithParamInterface<FileCall> {};

TEST_P(EveryCallTest, ARunFailsReportedOrEndsWholeAndTheNextRunEndsAsAnUninterruptedOne) {
  const FileCall call = GetParam();
  const std::string top = dir();
  // 20 customers (number 7 twice), 14 activities.
  const OldDatabases old = MakeOldDatabases(20, 10, 14);

  ReferenceRun reference;
  ASSERT_NO_FATAL_FAILURE(RunReference(top, old, &reference));
  const RunResult& ref = reference.run;
  const RebuildOutcome& expected = reference.outcome;
  ASSERT_EQ(chdir("ref"), 0);
  ASSERT_EQ(ReadFileBytes("CUSTDB._MS"), old.customerEntries.at(0));
  ASSERT_EQ(ReadFileBytes("ACTDB._MS"), Concat({old.activityEntries[0], old.activityEntries[1]}));
  ASSERT_EQ(chdir(".."), 0);

  const std::string run = top + "/run";
  const std::string marker = top + "/fired";
  for (const bool persistent : {false, true}) {
    int fired = 0;
    for (int64_t n = 0; n < kMostCalls; n += n < 48 ? 1 : n / 12) {
      const std::string context = test_support::FileCallName(call) + " " + std::to_string(n) +
                                  (persistent ? " and every one after it" : " once");
      SCOPED_TRACE(context);
      const RunResult faulted = RunWithFileFault(run, old, test_support::FileCallName(call), n,
                                                 persistent, marker);
      ASSERT_TRUE(faulted.exited) << "the run crashed:\n" << faulted.output;
      if (!FileThere(marker)) {
        EXPECT_EQ(DifferencesFromUninterrupted(faulted, ref.output, expected, old), "");
        ASSERT_EQ(chdir(top.c_str()), 0);
        break;
      }
      ++fired;
      if (faulted.exitCode == 0) {
        EXPECT_EQ(DifferencesFromUninterrupted(faulted, ref.output, expected, old), "")
            << "a run that met a fault ended with success";
      } else {
        EXPECT_EQ(faulted.output.find("rebuilt."), std::string::npos) << faulted.output;
      }
      const RunResult again = RunProgram(kRekeyPath, {}, run, "y\n");
      EXPECT_EQ(DifferencesFromUninterrupted(again, ref.output, expected, old), "")
          << "the next run; the faulted one printed:\n" << faulted.output;
      ASSERT_EQ(chdir(top.c_str()), 0);
      if (HasFailure()) break;
    }
    // Duplicates are made only when a commit fails.
    if (call != FileCall::kDuplicate) EXPECT_GT(fired, 0) << "no call of this kind was made";
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, EveryCallTest, ::testing::ValuesIn(test_support::AllFileCalls()),
                         [](const ::testing::TestParamInfo<FileCall>& info) {
                           return test_support::FileCallTestName(info.param);
                         });

}  // namespace
}  // namespace rekey_test
