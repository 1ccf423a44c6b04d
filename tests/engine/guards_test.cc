// Tests of the entry and exit guards around the public operations: not set
// up, set up twice, invalid handles, key numbers, nested calls, the status
// reset and the read-only rule.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/page_pool.h"
#include "engine/status.h"
#include "platform/heap.h"
#include "tests/engine/page_pool_fixture.h"

namespace {

using namespace engine;
using pool_test::ReadFileBytes;

// Checks how the entry and exit guards treat public operations, by calling those operations and,
// in some tests, the guards themselves, then reading the status pair EngineOk and EngineError. The
// fixture leaves the engine not set up, so each test that needs it calls SetUpEngine first and
// then opens a store or makes one. PublicCalls is a table of operations that the refusal tests
// walk, passing a null or closed handle. The tests also watch the recorded reads and writes, the
// file bytes and CallInProgress to show that a refused call left no trace.
class GuardsTest : public pool_test::PoolTest {
 protected:
  // After EngineUnitStart the engine still counts as not set up;
  // EveryOperationBeforeSetUpReportsNotSetUp depends on that.
  void SetUp() override {
    PoolTest::SetUp();
    EngineUnitStart();
  }
  // A failed ASSERT here leaves only this helper, not the test that called it.
  void SetUpEngine() {
    EngineSetUp(false, 0, 0);
    ASSERT_TRUE(EngineOk) << EngineError;
  }
  // Creates and opens a store "S" with record length 30 and two keys.
  RecordStore* OpenTwoKeyStore(bool readOnly = false) {
    // Key numbers start at 1 while this array starts at 0: specs[0] describes key 1 and specs[1]
    // key 2.
    KeySpecs specs = {};
    specs[0] = {5, 0};
    specs[1] = {8, 1};
    // The store is created anew on each call, also for a read-only open, so an earlier handle to
    // "S" must be closed first.
    CreateStore("S", 30, 2, specs);
    EXPECT_TRUE(EngineOk) << EngineError;
    RecordStore* store = nullptr;
    OpenStore(&store, "S", readOnly, false, false, false);
    EXPECT_TRUE(EngineOk) << EngineError;
    return store;
  }
};

// The name labels failures and lets a test skip or pick an operation; run must accept a null or
// stale handle.
struct Call {
  const char* name;
  std::function<void(RecordStore*)> run;
};

// Every public operation that takes the guards, run on the given store.
std::vector<Call> PublicCalls() {
  // Static, so the lambdas can use it without a capture. Its 64 bytes hold more than the 30-byte
  // records of these stores.
  static uint8_t record[64] = {};
  return {
      {"CreateStore", [](RecordStore*) {
         KeySpecs specs = {};
         specs[0] = {4, 0};
         CreateStore("X", 30, 1, specs);
       }},
      {"OpenStore", [](RecordStore*) {
         RecordStore* h = nullptr;
         OpenStore(&h, "X", false, false, false, false);
       }},
      {"CloseStore", [](RecordStore* s) { CloseStore(&s); }},
      {"CloseAllStores", [](RecordStore*) { CloseAllStores(); }},
      {"FlushStore", [](RecordStore* s) { FlushStore(s); }},
      {"InsertRecord", [](RecordStore* s) { RecRef r = 0; InsertRecord(s, &r, record); }},
      {"RemoveRecord", [](RecordStore* s) { RemoveRecord(s, 1); }},
      {"ReadRecord", [](RecordStore* s) { ReadRecord(s, 1, record, false); }},
      {"RecordCount", [](RecordStore* s) { EXPECT_EQ(RecordCount(s), 0); }},
      {"LookupKey", [](RecordStore* s) { RecRef r = 0; LookupKey(s, 1, &r, "KEY"); }},
      {"InsertKey", [](RecordStore* s) { InsertKey(s, 1, 1, "KEY"); }},
      {"RemoveKey", [](RecordStore* s) { RemoveKey(s, 1, 1, "KEY"); }},
      {"SharedModeQuery", [](RecordStore* s) { EXPECT_FALSE(SharedModeQuery(s)); }},
      {"ReleaseLocks", [](RecordStore*) { ReleaseLocks(); }},
  };
}

TEST_F(GuardsTest, EveryOperationBeforeSetUpReportsNotSetUp) {
  for (const Call& call : PublicCalls()) {
    // Clears the code left by the previous operation, so that each one has to report the error
    // itself.
    ResetStatus();
    call.run(nullptr);
    EXPECT_FALSE(EngineOk) << call.name;
    EXPECT_EQ(EngineError, kNotSetUp) << call.name;
  }
  EXPECT_TRUE(pool_test::Writes.empty());
  EXPECT_FALSE(FileExists("X._DA"));
}

TEST_F(GuardsTest, SecondShutDownReportsNotSetUp) {
  SetUpEngine();
  EngineShutDown();
  EXPECT_TRUE(EngineOk);
  EngineShutDown();
  EXPECT_EQ(EngineError, kNotSetUp);
  ReleaseLocks();
  EXPECT_EQ(EngineError, kNotSetUp);
}

TEST_F(GuardsTest, SecondSetUpReportsSetUpTwiceAndKeepsTheFirst) {
  const uint32_t first = EngineSetUp(false, kPoolCapFlag, 0);
  ASSERT_TRUE(EngineOk);
  // Measured after the first set-up, so the pool's memory is already taken and any change would
  // come from the second call.
  const uint32_t heap = platform::MemAvail();
  EXPECT_EQ(EngineSetUp(false, 0, 0), 0u);
  EXPECT_EQ(EngineError, kSetUpTwice);
  EXPECT_EQ(first, 8u);
  EXPECT_EQ(Pool.pageCount, 8);
  EXPECT_EQ(platform::MemAvail(), heap);
  // Success here shows that the refused set-up left the engine usable.
  ReleaseLocks();
  EXPECT_TRUE(EngineOk);
}

TEST_F(GuardsTest, NilHandleReportsInvalidStoreEverywhere) {
  SetUpEngine();
  for (const Call& call : PublicCalls()) {
    const std::string name = call.name;
    if (name == "CreateStore" || name == "OpenStore" || name == "CloseAllStores" ||
        name == "ReleaseLocks") {
      continue;  // these take no store
    }
    ResetStatus();
    call.run(nullptr);
    EXPECT_EQ(EngineError, kInvalidStore) << name;
  }
}

TEST_F(GuardsTest, HandleUsedAfterCloseReportsInvalidStore) {
  SetUpEngine();
  RecordStore* store = OpenTwoKeyStore();
  // CloseStore sets the variable it is given to null, so a copy is needed to keep the old handle
  // value.
  RecordStore* stale = store;
  CloseStore(&store);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(store, nullptr);
  // Drops the file traffic of creating, opening and closing, so the lists show only what the stale
  // calls do.
  pool_test::Reads.clear();
  pool_test::Writes.clear();
  for (const char* name : {"FlushStore", "InsertRecord", "ReadRecord", "RecordCount",
                           "LookupKey", "SharedModeQuery", "CloseStore"}) {
    for (const Call& call : PublicCalls()) {
      if (std::string(call.name) != name) continue;
      ResetStatus();
      call.run(stale);
      EXPECT_EQ(EngineError, kInvalidStore) << name;
    }
  }
  EXPECT_TRUE(pool_test::Reads.empty());
  EXPECT_TRUE(pool_test::Writes.empty());
}

TEST_F(GuardsTest, KeyNumberOutsideTheStoresKeysIsRefusedBeforeAnyFileIsTouched) {
  SetUpEngine();
  RecordStore* store = OpenTwoKeyStore();
  const std::vector<uint8_t> index = ReadFileBytes("S._IX");
  // The store has keys 1 and 2, so 0 and 3 lie just outside the range; -1 and 255 lie far from it.
  for (int key : {0, 3, -1, 255}) {
    pool_test::Reads.clear();
    pool_test::Writes.clear();
    // 77 is a marker: it must still be there after the refused lookup.
    RecRef ref = 77;
    LookupKey(store, key, &ref, "ABC");
    EXPECT_EQ(EngineError, kBadKeyNumber) << key;
    InsertKey(store, key, 1, "ABC");
    EXPECT_EQ(EngineError, kBadKeyNumber) << key;
    RemoveKey(store, key, 1, "ABC");
    EXPECT_EQ(EngineError, kBadKeyNumber) << key;
    EXPECT_EQ(ref, 77) << key;
    EXPECT_TRUE(pool_test::Reads.empty()) << key;
    EXPECT_TRUE(pool_test::Writes.empty()) << key;
  }
  EXPECT_FALSE(store->Modified);
  EXPECT_EQ(ReadFileBytes("S._IX"), index);
  // The last key is accepted.
  RecRef ref = 0;
  LookupKey(store, 2, &ref, "ABC");
  // The tree is empty, so the lookup may fail for another reason; only the key number's acceptance
  // is checked.
  EXPECT_NE(EngineError, kBadKeyNumber);
}

TEST_F(GuardsTest, SharedModeQueryAnswersFalseAndReleaseLocksSucceeds) {
  SetUpEngine();
  RecordStore* store = OpenTwoKeyStore();
  // Plants an old error, so the success seen below proves that the next call reset it.
  Fail(kKeyNotFound);
  EXPECT_FALSE(SharedModeQuery(store));
  EXPECT_TRUE(EngineOk);  // the entry guard reset the pair
  EXPECT_EQ(EngineError, 0);
  EXPECT_FALSE(SharedModeQuery(nullptr));
  EXPECT_EQ(EngineError, kInvalidStore);
  ReleaseLocks();
  EXPECT_TRUE(EngineOk);
}

TEST_F(GuardsTest, AddingToAReadOnlyStoreReportsTheReadOnlyCode) {
  SetUpEngine();
  RecordStore* store = OpenTwoKeyStore();
  CloseStore(&store);
  store = OpenTwoKeyStore(true);
  ASSERT_TRUE(EngineOk);
  const std::vector<uint8_t> data = ReadFileBytes("S._DA");
  uint8_t record[30] = {};
  RecRef ref = 0;
  InsertRecord(store, &ref, record);
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(EngineError, kReadOnlyDosError);
  EXPECT_EQ(ReadFileBytes("S._DA"), data);
}

// workerCode is the failure set between the two guards, and reported is the code expected after
// ExitGuard.
struct ReadOnlyCase {
  bool readOnly;
  bool noStore;
  int16_t workerCode;
  int16_t reported;
};

class ReadOnlyRuleTest : public GuardsTest,
                         public ::testing::WithParamInterface<ReadOnlyCase> {};

// Plays a public operation by hand: entry guard, a failure as the worker would leave it, exit
// guard.
TEST_P(ReadOnlyRuleTest, ExitGuardTurnsGeneralDosFailuresOfReadOnlyStoresIntoTheirOwnCode) {
  const ReadOnlyCase c = GetParam();
  SetUpEngine();
  RecordStore* store = c.noStore ? kNoStore : pool_test::MakeStore("R", {4}, 2);
  // Set directly on the store, so no read-only open is needed; kNoStore is skipped because it has
  // no field to set.
  if (!c.noStore) store->ReadOnly = c.readOnly;
  ASSERT_TRUE(EntryGuard(store));
  Fail(c.workerCode);
  ExitGuard(store);
  EXPECT_EQ(EngineError, c.reported);
  EXPECT_FALSE(EngineOk);
}

// Only the first case changes its code: the store must be read-only and the failure kDosFailure.
// Disk full and short read pass through even when read-only.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOnlyRuleTest,
    ::testing::Values(ReadOnlyCase{true, false, kDosFailure, kReadOnlyDosError},
                      ReadOnlyCase{false, false, kDosFailure, kDosFailure},
                      ReadOnlyCase{true, false, kDiskFull, kDiskFull},
                      ReadOnlyCase{true, false, kShortRead, kShortRead},
                      ReadOnlyCase{false, true, kDosFailure, kDosFailure}),
    [](const auto& info) {
      const ReadOnlyCase& c = info.param;
      // The code is part of the name because three cases are ReadOnly and GoogleTest needs unique
      // names.
      return std::string(c.noStore ? "NoStore" : c.readOnly ? "ReadOnly" : "Writable") +
             std::to_string(c.workerCode);
    });

TEST_F(GuardsTest, NestedCallWhilePoolIsInEmsIsRefusedAndLeavesTheRunningCallAlone) {
  SetUpEngine();
  PoolInEms = true;  // as set-up leaves it with buffers in EMS
  ASSERT_TRUE(EntryGuard(kNoStore));
  EXPECT_TRUE(CallInProgress);
  ReleaseLocks();
  EXPECT_EQ(EngineError, kCallInProgress);
  EXPECT_TRUE(CallInProgress);  // the refused call's exit guard changed nothing
  // Clears the refusal's code before the outer call's exit guard runs.
  ResetStatus();
  ExitGuard(kNoStore);
  EXPECT_FALSE(CallInProgress);
  ReleaseLocks();
  EXPECT_TRUE(EngineOk);
  EXPECT_FALSE(CallInProgress);
  // The flag was set by hand, so it is put back before the fixture is torn down.
  PoolInEms = false;
}

TEST_F(GuardsTest, CallsAreNotMarkedWhileThePoolIsConventional) {
  SetUpEngine();
  // Same opening as the nested test but with PoolInEms left false, so the guard leaves
  // CallInProgress unset and the inner ReleaseLocks is accepted.
  ASSERT_TRUE(EntryGuard(kNoStore));
  EXPECT_FALSE(CallInProgress);
  ReleaseLocks();  // not a nested call in this mode
  EXPECT_TRUE(EngineOk);
  ExitGuard(kNoStore);
}

}  // namespace
