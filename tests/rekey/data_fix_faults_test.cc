// The data-fix mode under every kind of failing file call: a whole run of
// rekey --data-fix over both databases, with records that fail the checks
// (a customer number cut short, a name too short, an impossible date, an
// unknown customer) beside ones that pass (one whose date is normalised),
// and a record an earlier run logged. The Nth call of a kind fails once or
// from then on, for every N until the fault no longer fires. The run must
// not crash and must either report the failure or end as an uninterrupted
// run does, fix logs included; after the next run without faults the
// stores are those of an uninterrupted run and each fix log holds the
// earlier run's record first and then only whole records that the checks
// reject, each of them (a run that resumes an interrupted copy checks the
// set-aside records again, so one may be there twice). A failed look-up
// (the index of CUSTDB unreadable) therefore never logs an activity that
// passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/rekey/rebuild_runs.h"
#include "tests/rekey/rekey_fixture.h"
#include "tests/support/call_faults.h"

namespace rekey_test {
namespace {

using test_support::FileCall;

constexpr int64_t kMostCalls = 20000;  // no run of the small fixture makes more
constexpr size_t kCustomerLogRecord = 297;
constexpr size_t kActivityLogRecord = 9692;

struct Databases {
  Bytes customers;
  Bytes activities;
  Bytes earlierReject;  // custlog._fx before the run: one record
};

Databases MakeDatabases() {
  Databases d;
  std::vector<Bytes> customers = Customers(12);
  customers.push_back(Customer("C0012 ", "SECONDKEY2", "K3", "name"));  // number cut short
  customers.push_back(Customer("C00013", "SECONDKEY2", "K3", " ab "));  // name too short
  customers.push_back(customers[3]);                                     // a duplicate
  d.customers = DataFile(DataHeader{}, customers);
  ChainedFile activities;
  int32_t slot = 1;
  int i = 0;
  for (const char* key : {"C00001960101A000", "C00001960230B001", "C00002960102A002",
                          "C09999960101B002", "C000024  229B003", "C00011961231A004"}) {
    const Bytes r = Activity(key, "call " + std::to_string(i), Note((i * 311) % 1300));
    activities.PutRecord(r, activities.NextSlots(r.size(), &slot));
    ++i;
  }
  d.activities = activities.Build();
  d.earlierReject = Customer("C9999 ", "SECONDKEY2", "K3", "earlier");
  return d;
}

void PutDatabases(const std::string& dir, const Databases& d) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  WriteFileBytes(dir + "/CUSTDB._DA", d.customers);
  WriteFileBytes(dir + "/ACTDB._DA", d.activities);
  WriteFileBytes(dir + "/custlog._fx", d.earlierReject);
}

std::vector<Bytes> LogRecords(const Bytes& log, size_t size) {
  std::vector<Bytes> records;
  for (size_t at = 0; at + size <= log.size(); at += size) records.push_back(Slice(log, at, size));
  return records;
}

// "" when the fix logs in the working directory hold the earlier record
// first, then whole records only, each a reject of the reference run and
// each of those at least once (exactly once when exact); else what differs.
std::string LogDifferences(const Databases& d, const std::string& refDir, bool exact) {
  std::string problems;
  const struct {
    const char* name;
    size_t size;
    bool withEarlier;
  } logs[] = {{"custlog._fx", kCustomerLogRecord, true},
              {"actlog._fx", kActivityLogRecord, false}};
  for (const auto& l : logs) {
    const Bytes now = ReadFileBytes(l.name);
    const Bytes ref = ReadFileBytes(refDir + "/" + l.name);
    if (exact) {
      if (now != ref) problems += std::string(l.name) + " differs; ";
      continue;
    }
    if (now.size() % l.size != 0) problems += std::string(l.name) + " holds a partial record; ";
    std::vector<Bytes> records = LogRecords(now, l.size);
    std::vector<Bytes> expected = LogRecords(ref, l.size);
    if (l.withEarlier) {
      if (records.empty() || records[0] != d.earlierReject) {
        problems += std::string(l.name) + " lost the earlier run's record; ";
        continue;
      }
      records.erase(records.begin());
      expected.erase(expected.begin());
    }
    const std::set<Bytes> seen(records.begin(), records.end());
    if (seen != std::set<Bytes>(expected.begin(), expected.end())) {
      problems += std::string(l.name) + " holds other records than the rejects; ";
    }
  }
  return problems;
}

class DataFixFaultTest : public RekeyTest, public ::testing::WithParamInterface<FileCall> {};

TEST_P(DataFixFaultTest, ARunFailsReportedOrEndsWholeAndNoRejectIsLostOrMadeUp) {
  const FileCall call = GetParam();
  const std::string top = dir();
  const Databases d = MakeDatabases();

  const std::string refDir = top + "/ref";
  PutDatabases(refDir, d);
  const RunResult ref = RunProgram(kDriverPath, {"--data-fix"}, refDir, "y\n");
  ASSERT_EQ(ref.exitCode, 0) << ref.output;
  ASSERT_NE(ref.output.find("rebuilt.\n" + FixSummary(2, 2)), std::string::npos) << ref.output;
  ASSERT_EQ(chdir(refDir.c_str()), 0);
  const RebuildOutcome expected = ReadRebuildOutcome();
  ASSERT_EQ(expected.customers.keys.at(0).size(), 12u);
  ASSERT_EQ(expected.activities.at(0).size(), 4u);
  ASSERT_EQ(ReadFileBytes("custlog._fx").size(), 3 * kCustomerLogRecord);
  ASSERT_EQ(ReadFileBytes("actlog._fx").size(), 2 * kActivityLogRecord);
  ASSERT_EQ(chdir(top.c_str()), 0);

  const auto stores = [&expected]() {
    const RebuildOutcome now = ReadRebuildOutcome();
    std::string problems;
    if (now.customers.keys != expected.customers.keys) problems += "customer keys differ; ";
    if (now.customerRecords != expected.customerRecords) problems += "customer records differ; ";
    if (now.activities != expected.activities) problems += "activities differ; ";
    if (FileThere("CUSTDB._SA") || FileThere("ACTDB._SA")) problems += "a _SA file left; ";
    return problems;
  };

  const std::string run = top + "/run";
  const std::string marker = top + "/fired";
  const std::string name = test_support::FileCallName(call);
  for (const bool persistent : {false, true}) {
    int fired = 0;
    for (int64_t n = 0; n < kMostCalls; n += n < 48 ? 1 : n / 12) {
      SCOPED_TRACE(name + " " + std::to_string(n) +
                   (persistent ? " and every one after it" : " once"));
      PutDatabases(run, d);
      std::filesystem::remove(marker);
      const RunResult faulted = RunProgram(
          kDriverPath,
          {"--data-fix", "--file-fault", name, std::to_string(n), persistent ? "from" : "once",
           marker},
          run, "y\n");
      ASSERT_TRUE(faulted.exited) << "the run crashed:\n" << faulted.output;
      ASSERT_EQ(chdir(run.c_str()), 0);
      const bool hit = FileThere(marker);
      if (faulted.exitCode == 0) {
        EXPECT_EQ(faulted.output, ref.output) << (hit ? "a run that met a fault" : "");
        EXPECT_EQ(stores() + LogDifferences(d, refDir, true), "")
            << (hit ? "a run that met a fault ended with success" : "");
      } else {
        EXPECT_TRUE(hit) << faulted.output;
        EXPECT_EQ(faulted.output.find("rebuilt."), std::string::npos) << faulted.output;
      }
      ASSERT_EQ(chdir(top.c_str()), 0);
      if (!hit) break;
      ++fired;
      const RunResult again = RunProgram(kRekeyPath, {"--data-fix"}, run, "y\n");
      EXPECT_EQ(again.exitCode, 0) << again.output;
      EXPECT_NE(again.output.find("rebuilt.\n"), std::string::npos) << again.output;
      ASSERT_EQ(chdir(run.c_str()), 0);
      EXPECT_EQ(stores() + LogDifferences(d, refDir, false), "")
          << "the next run; the faulted one printed:\n" << faulted.output;
      ASSERT_EQ(chdir(top.c_str()), 0);
      if (HasFailure()) break;
    }
    // Duplicates are made only when a commit fails.
    if (call != FileCall::kDuplicate) {
      EXPECT_GT(fired, 0) << "no call of this kind was made";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, DataFixFaultTest, ::testing::ValuesIn(test_support::AllFileCalls()),
                         [](const ::testing::TestParamInfo<FileCall>& info) {
                           return test_support::FileCallTestName(info.param);
                         });

}  // namespace
}  // namespace rekey_test
