// The duplicates of a key phase: every record is removed only once its dump
// is committed to the report, one commit serves a whole batch, a duplicate
// of a later key is removed at once, and a failed commit removes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "appdb/record_keys.h"
#include "appdb/schema.h"
#include "engine/engine.h"
#include "engine/status.h"
#include "platform/dos_calls.h"
#include "rekey/duplicate_removals.h"
#include "rekey/rebuild_report.h"
#include "tests/rekey/rekey_fixture.h"

namespace rekey_test {
namespace {

// The report's handle, its size at its last commit, and its commits.
int16_t ReportHandle = -1;
uintmax_t CommittedSize = 0;
int ReportCommits = 0;
int FailCommitsWith = platform::kDosOk;
std::vector<engine::RecRef> Removed;
std::vector<std::string> RemovedWithoutDump;
std::vector<Bytes> Records;  // record r at r - 1

int TrackingOpen(const char* name, uint8_t mode, int16_t* handle) {
  const int rc = platform::DefaultDosCalls().open(name, mode, handle);
  if (rc == platform::kDosOk && std::string(name) == "CUSTDB._MS") ReportHandle = *handle;
  return rc;
}
int TrackingCreate(const char* name, int16_t* handle) {
  const int rc = platform::DefaultDosCalls().create(name, handle);
  if (rc == platform::kDosOk && std::string(name) == "CUSTDB._MS") ReportHandle = *handle;
  return rc;
}
int TrackingCommit(int16_t handle) {
  if (handle == ReportHandle && FailCommitsWith != platform::kDosOk) return FailCommitsWith;
  const int rc = platform::DefaultDosCalls().commit(handle);
  if (handle == ReportHandle && rc == platform::kDosOk) {
    ++ReportCommits;
    CommittedSize = std::filesystem::file_size("CUSTDB._MS");
  }
  return rc;
}

// What a power loss keeps of the report: its bytes up to the last commit.
Bytes CommittedReport() {
  Bytes report = ReadFileBytes("CUSTDB._MS");
  report.resize(std::min<size_t>(report.size(), CommittedSize));
  return report;
}

// Removes a record only after checking that its dump is in the committed
// part of the report.
void CheckingRemover(engine::RecordStore* store, engine::RecRef r) {
  const Bytes& record = Records.at(static_cast<size_t>(r - 1));
  const Bytes entry = Concat({Text("duplicate!\r\nDump follows\r\n"), record, Text("\r\n")});
  const Bytes committed = CommittedReport();
  if (std::search(committed.begin(), committed.end(), entry.begin(), entry.end()) ==
      committed.end()) {
    RemovedWithoutDump.push_back(std::to_string(r));
  }
  Removed.push_back(r);
  engine::RemoveRecord(store, r);
}

class DuplicateRemovalsTest : public RekeyTest {
 protected:
  void SetUp() override {
    RekeyTest::SetUp();
    ReportHandle = -1;
    CommittedSize = 0;
    ReportCommits = 0;
    FailCommitsWith = platform::kDosOk;
    Removed.clear();
    RemovedWithoutDump.clear();
    Records.clear();
    platform::DosCalls.open = TrackingOpen;
    platform::DosCalls.create = TrackingCreate;
    platform::DosCalls.commit = TrackingCommit;
    engine::KeySpecs specs{};
    const uint16_t keys = appdb::FillCustomerKeys(specs);
    engine::CreateStore("CUSTDB", 297, keys, specs);
    ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
    engine::OpenStore(&store_, "CUSTDB", false, false, false, false);
    ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  }
  void TearDown() override {
    if (store_ != nullptr) engine::CloseStore(&store_);
    platform::RestoreDosCalls();
    RekeyTest::TearDown();
  }
  // Adds n customers with the numbers C00000, C00001, ...
  void AddRecords(int n) {
    for (int i = 0; i < n; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "C%05d", i % 100000);
      Records.push_back(Customer(number, "K2", "K3", "name", static_cast<uint8_t>(i)));
      engine::RecRef r = 0;
      engine::InsertRecord(store_, &r, Records.back().data());
      ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
      ASSERT_EQ(r, i + 1);
    }
  }
  bool LeaveOut(rekey::DuplicateRemovals& removals, int k, engine::RecRef r) {
    const Bytes& record = Records.at(static_cast<size_t>(r - 1));
    return removals.LeaveOut(appdb::BuildCustomerKey(record.data(), k), k, r, record.data(), 297);
  }
  engine::RecordStore* store_ = nullptr;
};

TEST_F(DuplicateRemovalsTest, RecordsGoInTheirOrderAfterOneCommitPerBatch) {
  const int n = static_cast<int>(rekey::kDuplicateBatch) * 2 + 100;
  AddRecords(n);
  rekey::RebuildReport report("CUSTDB._MS");
  rekey::DuplicateRemovals removals(store_, report, CheckingRemover, appdb::BuildCustomerKey);
  for (engine::RecRef r = 1; r <= n; ++r) ASSERT_TRUE(LeaveOut(removals, 1, r)) << r;
  // Two full batches are removed; the rest waits for the end of the pass.
  EXPECT_EQ(Removed.size(), 2 * rekey::kDuplicateBatch);
  EXPECT_EQ(ReportCommits, 2);
  ASSERT_TRUE(removals.Flush());
  EXPECT_EQ(ReportCommits, 3);
  std::vector<engine::RecRef> inOrder(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) inOrder[static_cast<size_t>(i)] = i + 1;
  EXPECT_EQ(Removed, inOrder);
  EXPECT_EQ(RemovedWithoutDump, std::vector<std::string>{});
  EXPECT_EQ(engine::RecordCount(store_), 0);
  // A flush with nothing waiting commits nothing.
  ASSERT_TRUE(removals.Flush());
  EXPECT_EQ(ReportCommits, 3);
}

TEST_F(DuplicateRemovalsTest, DuplicateOfALaterKeyIsRemovedAtOnceAfterTheBatch) {
  AddRecords(4);
  engine::InsertKey(store_, 1, 3, appdb::BuildCustomerKey(Records[2].data(), 1));
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  rekey::RebuildReport report("CUSTDB._MS");
  rekey::DuplicateRemovals removals(store_, report, CheckingRemover, appdb::BuildCustomerKey);
  ASSERT_TRUE(LeaveOut(removals, 1, 1));
  ASSERT_TRUE(LeaveOut(removals, 1, 2));
  EXPECT_EQ(Removed, std::vector<engine::RecRef>{});
  // Record 3's key 2 is taken: it goes at once, its key 1 with it.
  ASSERT_TRUE(LeaveOut(removals, 2, 3));
  EXPECT_EQ(Removed, (std::vector<engine::RecRef>{1, 2, 3}));
  EXPECT_EQ(RemovedWithoutDump, std::vector<std::string>{});
  engine::RecRef found = 0;
  engine::LookupKey(store_, 1, &found, appdb::BuildCustomerKey(Records[2].data(), 1));
  EXPECT_FALSE(engine::EngineOk);
}

TEST_F(DuplicateRemovalsTest, FailedCommitRemovesNothingAndCutsTheBatchOff) {
  AddRecords(5);
  const Bytes earlier = Text("Key 000009\r\nwith Number 1 duplicate!\r\nDump follows\r\nx\r\n");
  WriteFileBytes("CUSTDB._MS", earlier);
  rekey::RebuildReport report("CUSTDB._MS");
  rekey::DuplicateRemovals removals(store_, report, CheckingRemover, appdb::BuildCustomerKey);
  for (engine::RecRef r = 1; r <= 3; ++r) ASSERT_TRUE(LeaveOut(removals, 1, r));
  FailCommitsWith = platform::kDosAccessDenied;
  EXPECT_FALSE(removals.Flush());
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, 9505);
  EXPECT_EQ(Removed, std::vector<engine::RecRef>{});
  report.Close();
  EXPECT_EQ(ReadFileBytes("CUSTDB._MS"), earlier);
}

}  // namespace
}  // namespace rekey_test
