// The table of damages for an export: one row per case, each written byte
// by byte into the sound fixture database (rebuilt by rekey), exported
// without --force (refused by the check's verdict: exit 1, nothing
// written) and with --force (the raw records exported, compared with the
// entries of key 1: every record left out or taken from outside the used
// slots, and every row that key 1 does not reference so, listed; exit 3
// when anything is listed, 0 when the rows are the records key 1
// references). A damaged header field is reported, never a refusal to read.
//
//   data file     slot 0: FreeHead(4) FreeCount(4) UsedCount(4) record
//                 length(4) key count(4) NotClosed(1); slot n at n * S
//   head section  data(S-6) count(2) next(4); continuation: 1, data(S-7) ...
//   index file    row 0: key headers; page n of key 1 at n * 5852 (CUSTDB):
//                 item count(2) leftmost child(4), items ref(4) child(4)
//                 key(6) zero(1)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "dbexport/export_run.h"
#include "tests/dbexport/export_fixture.h"
#include "tests/support/data_file_images.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/le_bytes.h"
#include "tests/support/temp_dir.h"

namespace dbexport_test {
namespace {

using test_support::Get32;
using test_support::kFreeCountAt;
using test_support::kFreeHeadAt;
using test_support::kNotClosedAt;
using test_support::kUsedCountAt;
using test_support::Put16;
using test_support::Put32;

constexpr size_t kCustomer = 297;
constexpr size_t kSection = 512;
constexpr size_t kCustomerIndexRow = 936 + 1184 + 1184 + 2548;

// The head slot of the activity whose key 1 is key16.
size_t HeadOf(const Bytes& act, const std::string& key16) {
  for (size_t slot = 1; (slot + 1) * kSection <= act.size(); ++slot) {
    const size_t at = slot * kSection;
    if (Get32(act, at) == 0 && std::memcmp(&act[at + 4], key16.data(), 16) == 0) return slot;
  }
  ADD_FAILURE() << "no head of " << key16;
  return 0;
}

size_t FirstContinuation(const Bytes& act) {
  for (size_t slot = 1; (slot + 1) * kSection <= act.size(); ++slot) {
    if (act[slot * kSection] == 1) return slot;
  }
  ADD_FAILURE() << "no continuation section";
  return 0;
}

struct Row {
  const char* name;
  const char* file;  // in the data directory
  std::function<void(Bytes&)> damage;  // nullptr: the file is removed
  int forceExit;
  size_t customers, activities;     // rows exported with --force
  std::vector<std::string> listed;  // lines (or parts) of standard output with --force
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const std::string kCustomersEqual =
    "customers: 4 records exported from CUSTDB, equal to the live records of its data file (4)";
const std::string kActivitiesEqual =
    "activities: 7 records exported from ACTDB, equal to the live records of its data file (7)";

const Row kRows[] = {
    {"ActivityDataCutToItsHeader", "ACTDB._DA", [](Bytes& b) { b.resize(kSection); }, 3, 4, 0,
     {"ACTDB: left out record 1: key 1 \"", "\" references it, but the data file ends before it "
      "(it holds 0 slots after its header)",
      "activities: 0 records exported from ACTDB, of the live records of its data file (0); 7 "
      "skipped (listed above)"}},
    {"ZeroSlotPastUsedCount", "CUSTDB._DA", [](Bytes& b) { b.resize(b.size() + kCustomer, 0); },
     3, 5, 7,
     {"CUSTDB: record 6 exported from outside the store's used slots (the data header's "
      "UsedCount is 5)",
      "customers: 5 records exported from CUSTDB, of the live records of its data file (5); 1 "
      "from outside the used slots (listed above)"}},
    {"FreeHeadFlipped", "CUSTDB._DA", [](Bytes& b) { b[kFreeHeadAt] ^= 0x40; }, 0, 4, 7,
     {kCustomersEqual, kActivitiesEqual}},
    {"FreeCountFlipped", "ACTDB._DA", [](Bytes& b) { b[kFreeCountAt] ^= 0x10; }, 0, 4, 7,
     {kActivitiesEqual}},
    {"UsedCountFlippedUp", "CUSTDB._DA", [](Bytes& b) { b[kUsedCountAt] ^= 0x40; }, 0, 4, 7,
     {kCustomersEqual}},
    {"UsedCountFlippedDown", "CUSTDB._DA", [](Bytes& b) { b[kUsedCountAt] ^= 0x04; }, 3, 4, 7,
     {"CUSTDB: record 2 exported from outside the store's used slots (the data header's "
      "UsedCount is 1)",
      "CUSTDB: record 4 exported from outside",
      "customers: 4 records exported from CUSTDB, of the live records of its data file (4); 3 "
      "from outside the used slots (listed above)"}},
    {"UsedCountBelowZero", "CUSTDB._DA", [](Bytes& b) { Put32(b, kUsedCountAt, -1); }, 0, 4, 7,
     {kCustomersEqual}},
    {"NotClosed", "ACTDB._DA", [](Bytes& b) { b[kNotClosedAt] = 1; }, 0, 4, 7,
     {kActivitiesEqual}},
    {"RecordKeyChanged", "CUSTDB._DA", [](Bytes& b) { std::memcpy(&b[kCustomer + 4], "000007", 6); },
     3, 4, 7,
     {"CUSTDB: record 1 exported with key 1 \"000007\", but the entry of key 1 for it holds "
      "\"000002\"",
      "customers: 4 records exported from CUSTDB, of the live records of its data file (4); 1 "
      "not as key 1 references them (listed above)"}},
    // The last item of key 1's only page ("12    ", record 4) cut off.
    {"Key1EntryRemoved", "CUSTDB._IX",
     [](Bytes& b) { Put16(b, kCustomerIndexRow, 3); }, 3, 4, 7,
     {"CUSTDB: record 4 exported (key 1 \"12\"), but key 1 holds no entry for it"}},
    {"LiveCustomerFreed", "CUSTDB._DA", [](Bytes& b) { b[2 * kCustomer] = 0xFF; }, 3, 3, 7,
     {"CUSTDB: left out record 2: key 1 \"000001\" references it, but it is no live record (a "
      "free or continuation slot)",
      "customers: 3 records exported from CUSTDB, of the live records of its data file (3); 1 "
      "skipped (listed above)"}},
    // The head's count cut below the 20 bytes that hold key 1.
    {"HeadCountCut", "ACTDB._DA",
     [](Bytes& b) { Put16(b, HeadOf(b, "0000019912310001") * kSection + kSection - 6, 10); }, 3,
     4, 7,
     {"exported with key 1 \"000001\", but the entry of key 1 for it holds "
      "\"0000019912310001\""}},
    {"ContinuationMarkerLost", "ACTDB._DA",
     [](Bytes& b) { b[FirstContinuation(b) * kSection] = 0x77; }, 3, 4, 6,
     {"ACTDB: skipped record ", "is no continuation section",
      "activities: 6 records exported from ACTDB, of the live records of its data file (7); 1 "
      "skipped (listed above)"}},
    {"ActivityIndexMissing", "ACTDB._IX", nullptr, 0, 4, 7,
     {"ACTDB: the rows are not compared with key 1: ", kActivitiesEqual}},
};

class ForceTableTest : public test_support::FreshStateTestWithParam<Row> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dirs_.Make("/tmp/dbexport_force_XXXXXX", true));
    data_ = dirs_.data;
    out_ = dirs_.out;
  }
  ExportDirs dirs_;
  std::string data_, out_;
};

TEST_P(ForceTableTest, RefusedAndExportedWithEveryDifferenceListed) {
  const Row& row = GetParam();
  const std::string file = data_ + "/" + row.file;
  ASSERT_EQ(Export({"--sqlite", out_ + "/sound.db", data_}).exitCode, dbexport::kExitExported);
  ASSERT_EQ(::unlink((out_ + "/sound.db").c_str()), 0);
  if (row.damage) {
    Bytes b = test_support::ReadFileBytes(file);
    row.damage(b);
    test_support::WriteFileBytes(file, b);
  } else {
    ASSERT_EQ(::unlink(file.c_str()), 0);
  }
  if (HasFatalFailure()) return;

  // The check's verdict refuses the store: nothing written.
  ExportRun run = Export({"--sqlite", out_ + "/x.db", data_});
  EXPECT_EQ(run.exitCode, dbexport::kExitNotSound) << run.err;
  EXPECT_NE(run.err.find("is not sound: run rekey first"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(test_support::DirectoryNames(out_), std::vector<std::string>{});

  run = Export({"--sqlite", out_ + "/x.db", "--force", data_});
  EXPECT_EQ(run.exitCode, row.forceExit) << run.out << run.err;
  EXPECT_NE(run.err.find("(exported the raw records: --force)"), std::string::npos) << run.err;
  for (const std::string& line : row.listed) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
  }
  EXPECT_EQ(ReadSqliteTable(out_ + "/x.db", "customers").rows.size(), row.customers);
  EXPECT_EQ(ReadSqliteTable(out_ + "/x.db", "activities").rows.size(), row.activities);
}

INSTANTIATE_TEST_SUITE_P(Damages, ForceTableTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dbexport_test
