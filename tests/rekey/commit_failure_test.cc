// Every commit of a whole run of rekey over both databases failing in turn:
// the commits of files (the stores' data and index files, the reports, the
// fix logs) and those of the directory. A commit that fails leaves the disk
// holding less than the run relies on, so the run must end as a failure
// (exit code 49, no "rebuilt." line), with the summary saying which store
// failed and that the next run repairs it; the next run, without faults,
// ends as an uninterrupted one. The last commits of a run are those of the
// customer store, which the activity step had open for look-ups.
#include <gtest/gtest.h>

#include "tests/rekey/rebuild_runs.h"
#include "tests/rekey/rekey_fixture.h"
#include "tests/support/call_faults.h"

namespace rekey_test {
namespace {

using test_support::FileCall;

class CommitFailureTest : public RekeyTest, public ::testing::WithParamInterface<FileCall> {};

TEST_P(CommitFailureTest, EveryFailedCommitEndsTheRunAsAFailureThatTheNextRunRepairs) {
  const std::string top = dir();
  const OldDatabases old = MakeOldDatabases(20, 10, 14);
  ReferenceRun ref;
  ASSERT_NO_FATAL_FAILURE(RunReference(top, old, &ref));
  const auto check = [&](const RunResult& faulted, bool fired) {
    if (!fired) {
      EXPECT_EQ(DifferencesFromUninterrupted(faulted, ref.run.output, ref.outcome, old), "");
      return;
    }
    EXPECT_EQ(faulted.exitCode, 49) << faulted.output << faulted.errors;
    EXPECT_EQ(faulted.output.find("rebuilt."), std::string::npos) << faulted.output;
    const bool named = faulted.errors.find("CUSTDB   FAILED") != std::string::npos ||
                       faulted.errors.find("ACTDB    FAILED") != std::string::npos ||
                       faulted.errors.find("STOPPED") != std::string::npos;
    EXPECT_TRUE(named) << "the summary names no store that failed:\n" << faulted.errors;
    EXPECT_NE(faulted.errors.find("running rekey again"), std::string::npos)
        << "the summary does not say that the next run repairs it:\n" << faulted.errors;
    const RunResult again = RunProgram(kRekeyPath, {}, ".", "y\n");
    EXPECT_EQ(DifferencesFromUninterrupted(again, ref.run.output, ref.outcome, old), "")
        << "the next run; the faulted one printed:\n" << faulted.output << faulted.errors;
  };
  EXPECT_GT(ForEachFailingCall(top, old, test_support::FileCallName(GetParam()), {}, check), 0)
      << "no call of this kind was made";
}

INSTANTIATE_TEST_SUITE_P(Commits, CommitFailureTest,
                         ::testing::Values(FileCall::kCommit, FileCall::kSyncDirectory),
                         [](const ::testing::TestParamInfo<FileCall>& info) {
                           return test_support::FileCallName(info.param);
                         });

}  // namespace
}  // namespace rekey_test
