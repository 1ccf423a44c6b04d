// Files whose existence decides what rekey does (the reports, the set-aside
// copies, the journals, the fix logs): only "not found" means that a file
// is absent; any other failure of the look at it is a failure, never a
// reason to make the file anew.
#include <gtest/gtest.h>

#include <algorithm>

#include "appdb/record_keys.h"
#include "appdb/schema.h"
#include "engine/status.h"
#include "platform/dos_calls.h"
#include "rekey/converters.h"
#include "rekey/rebuild_store.h"
#include "tests/rekey/rebuild_runs.h"
#include "tests/rekey/rekey_fixture.h"
#include "tests/support/call_faults.h"

namespace rekey_test {
namespace {

using test_support::FileCall;

bool StartsWith(const Bytes& bytes, const Bytes& start) {
  return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
}

class ExistenceCheckTest : public RekeyTest, public ::testing::WithParamInterface<FileCall> {};

// Each existence check, open and look at a file just opened failing in turn
// (once), in a run over databases whose reports hold the entries of an
// earlier run: those entries stay at the start of each report, the run
// fails reported or ends whole, and the next run ends as an uninterrupted
// one.
TEST_P(ExistenceCheckTest, AReportWhoseLookFailsKeepsTheEntriesOfEarlierRuns) {
  const std::string top = dir();
  // 30 customers (number 7 three times), 14 activities.
  const OldDatabases old = MakeOldDatabases(30, 10, 14);
  ReferenceRun ref;
  ASSERT_NO_FATAL_FAILURE(RunReference(top, old, &ref));
  // The earlier run's entries are the second entry each report gets, so
  // that a report made anew, which starts with the first, shows.
  ASSERT_EQ(old.customerEntries.size(), 2u);
  const std::vector<std::pair<std::string, Bytes>> reports = {
      {"CUSTDB._MS", old.customerEntries[1]}, {"ACTDB._MS", old.activityEntries[1]}};
  const auto earlierKept = [&](const std::string& when) {
    for (const auto& [name, earlier] : reports) {
      EXPECT_TRUE(StartsWith(ReadFileBytes(name), earlier))
          << name << " lost the entries of the earlier run " << when;
    }
  };
  const auto check = [&](const RunResult& faulted, bool fired) {
    if (!fired || faulted.exitCode == 0) {
      EXPECT_EQ(DifferencesFromUninterrupted(faulted, ref.run.output, ref.outcome, old), "");
    }
    earlierKept("in the faulted run");
    if (!fired) return;
    const RunResult again = RunProgram(kRekeyPath, {}, ".", "y\n");
    EXPECT_EQ(DifferencesFromUninterrupted(again, ref.run.output, ref.outcome, old), "")
        << "the next run; the faulted one printed:\n" << faulted.output;
    earlierKept("in the next run");
  };
  EXPECT_GT(ForEachFailingCall(top, old, test_support::FileCallName(GetParam()), reports, check),
            0)
      << "no call of this kind was made";
}

INSTANTIATE_TEST_SUITE_P(Looks, ExistenceCheckTest,
                         ::testing::Values(FileCall::kExists, FileCall::kOpen, FileCall::kStat),
                         [](const ::testing::TestParamInfo<FileCall>& info) {
                           return test_support::FileCallName(info.param);
                         });

using SetAsideCheckTest = RekeyTest;

// The data file cannot be renamed to D._SA because an interrupted run left
// one: when the check of D._SA fails otherwise than "not found", the
// rebuild fails with a DOS error (not 10410, "no data"), touching nothing.
TEST_F(SetAsideCheckTest, ASetAsideCopyWhoseCheckFailsIsNotTakenForAbsent) {
  const Bytes aside = DataFile(DataHeader{}, {Customer("000001"), Customer("000002")});
  const Bytes partly(297 * 2, 0x55);
  struct Case {
    int error;
    int16_t code;
  };
  const Case cases[] = {{platform::kDosFileNotFound, engine::kRebuildNoData},
                        {platform::kDosPathNotFound, engine::kRebuildNoData},
                        {platform::kDosAccessDenied, engine::kDosFailure},
                        {platform::kDosGeneralFailure, engine::kDosFailure}};
  static int failWith = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    WriteFileBytes("CUSTDB._SA", aside);
    WriteFileBytes("CUSTDB._DA", partly);
    failWith = c.error;
    {
      platform::ScopedDosCall<int (*)(const char*, uint16_t*)> attributes(
          &platform::DosCallTable::getAttributes,
          [](const char*, uint16_t*) { return failWith; });
      engine::KeySpecs specs{};
      const uint16_t count = appdb::FillCustomerKeys(specs);
      rekey::RebuildStore("CUSTDB", 297, count, specs, 297, appdb::BuildCustomerKey,
                          rekey::ConvertCustomer);
    }
    EXPECT_FALSE(engine::EngineOk);
    EXPECT_EQ(engine::EngineError, c.code);
    EXPECT_EQ(ReadFileBytes("CUSTDB._SA"), aside);
    EXPECT_EQ(ReadFileBytes("CUSTDB._DA"), partly);
    EXPECT_FALSE(FileThere("CUSTDB._IX"));
  }
}

}  // namespace
}  // namespace rekey_test
