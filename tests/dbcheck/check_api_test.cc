// The library's entry points as other programs, the benchmark and fuzz
// targets call them: CheckDatabases on a directory, in this process, with
// no state kept between calls; and damage at random places of a sound
// store, which must always end in a verdict (the sanitizer build catches a
// read outside a buffer, the test's time limit a walk without end).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "appdb/record_keys.h"
#include "appdb/startup.h"
#include "storecheck/check.h"
#include "ems/ems_heap.h"
#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/status.h"
#include "platform/heap.h"
#include "tests/dbcheck/dbcheck_fixture.h"
#include "varrec/section_buffer.h"

namespace dbcheck_test {
namespace {

using CheckApiTest = DbcheckTest;

TEST_F(CheckApiTest, CheckDatabasesAnswersVerdictsAndCounts) {
  MakeRebuiltStores(80, 30);
  const storecheck::CheckResult result = storecheck::CheckDatabases(dir());
  EXPECT_EQ(result.ExitCode(), storecheck::kExitSound);
  ASSERT_EQ(result.stores.size(), 2u);
  EXPECT_EQ(result.stores[0].name, "CUSTDB");
  EXPECT_EQ(result.stores[0].verdict, storecheck::Verdict::kSound);
  EXPECT_EQ(result.stores[0].records, 80);
  EXPECT_EQ(result.stores[1].name, "ACTDB");
  EXPECT_EQ(result.stores[1].records, 30);
  EXPECT_EQ(result.stores[1].keys, 2);

  Bytes data = test_support::ReadFileBytes(Path("ACTDB._DA"));
  data[kNotClosedAt] = 1;
  test_support::WriteFileBytes(Path("ACTDB._DA"), data);
  const storecheck::CheckResult damaged = storecheck::CheckDatabases(dir());
  EXPECT_EQ(damaged.ExitCode(), storecheck::kExitDamaged);
  ASSERT_EQ(damaged.stores[1].problems.size(), 1u);
  EXPECT_EQ(damaged.stores[1].problems[0].kind, storecheck::ProblemKind::kNotClosed);
  // A second call starts afresh.
  EXPECT_EQ(storecheck::CheckDatabases(dir()).stores[1].ProblemCount(), 1);
}

// A rebuilt store changed through the engine as the application changes
// it: records and their keys removed (free slots, pages merged onto the
// free-page chain) and new ones added into the freed slots.
TEST_F(CheckApiTest, StoreChangedThroughTheEngineIsSound) {
  MakeRebuiltStores(400, 10);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir().c_str()), 0);
  platform::HeapReset();
  ems::EMSHeapUnitStart();
  engine::EngineUnitStart();
  varrec::VarRecUnitStart();
  int32_t pool = 0, heap = 0;
  appdb::DatabaseStartUp(&pool, &heap, 1024);
  engine::RecordStore* store = nullptr;
  engine::OpenStore(&store, "CUSTDB", false, false, false, false);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  uint8_t record[kCustomerSlot];
  for (engine::RecRef r = 1; r <= 300; r += 2) {
    engine::ReadRecord(store, r, record, false);
    for (int k = 1; k <= 4; ++k) engine::RemoveKey(store, k, r, appdb::BuildCustomerKey(record, k));
    engine::RemoveRecord(store, r);
    ASSERT_TRUE(engine::EngineOk) << engine::EngineError << " at record " << r;
  }
  for (int i = 0; i < 10; ++i) {
    std::memset(record, ' ', sizeof record);
    std::memset(record, 0, 4);
    const std::string number = "N0000" + std::to_string(i);
    std::memcpy(record + 4, number.data(), 6);
    engine::RecRef r = 0;
    engine::InsertRecord(store, &r, record);
    for (int k = 1; k <= 4; ++k) engine::InsertKey(store, k, r, appdb::BuildCustomerKey(record, k));
    ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  }
  engine::CloseStore(&store);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  appdb::DatabaseShutDown();
  ASSERT_EQ(chdir(previous), 0);

  const Bytes index = test_support::ReadFileBytes(Path("CUSTDB._IX"));
  EXPECT_GT(Get32(index, kFreeCountAt), 0) << "no page went to the free chain";
  const Bytes data = test_support::ReadFileBytes(Path("CUSTDB._DA"));
  EXPECT_EQ(Get32(data, kFreeCountAt), 140);
  const storecheck::CheckResult result = storecheck::CheckDatabases(dir());
  EXPECT_EQ(result.ExitCode(), storecheck::kExitSound)
      << (result.stores[0].problems.empty() ? "" : result.stores[0].problems[0].text);
  EXPECT_EQ(result.stores[0].records, 400 - 150 + 10);
}

// Bytes of every file set to values that matter most to the readers:
// 0, 1, 0xFF and random ones, a few places at a time.
TEST_F(CheckApiTest, RandomDamageAlwaysEndsInAVerdict) {
  MakeRebuiltStores(150, 60);
  const std::vector<std::string> names = {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"};
  std::vector<Bytes> sound;
  for (const std::string& n : names) sound.push_back(test_support::ReadFileBytes(Path(n)));
  std::mt19937 random(20261220);
  int damaged = 0;
  for (int round = 0; round < 300; ++round) {
    const size_t f = random() % names.size();
    Bytes bytes = sound[f];
    const int places = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < places; ++i) {
      // Mostly header and page fields near the start of slots and pages.
      const size_t at =
          random() % 2 ? random() % std::min<size_t>(bytes.size(), 64) : random() % bytes.size();
      const uint8_t values[] = {0, 1, 0xFF, static_cast<uint8_t>(random())};
      bytes[at] = values[random() % 4];
    }
    if (random() % 8 == 0) bytes.resize(random() % bytes.size());
    test_support::WriteFileBytes(Path(names[f]), bytes);
    const storecheck::CheckResult result = storecheck::CheckDatabases(dir());
    damaged += result.ExitCode() != storecheck::kExitSound ? 1 : 0;
    for (const auto& s : result.stores) {
      EXPECT_LE(s.problems.size(),
                static_cast<size_t>(storecheck::kMaxListed * storecheck::kProblemKinds));
    }
    test_support::WriteFileBytes(Path(names[f]), sound[f]);
  }
  EXPECT_GT(damaged, 100);
  EXPECT_EQ(storecheck::CheckDatabases(dir()).ExitCode(), storecheck::kExitSound);
}

}  // namespace
}  // namespace dbcheck_test
