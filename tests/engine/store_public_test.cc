// The public forms of the store and record operations: the engine must be
// set up, handles are checked by the guards, CloseStore gives back nil, and
// a DOS error on a read-only store becomes 10397.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/page_pool.h"
#include "tests/engine/store_fixture.h"

namespace store_test {
namespace {

using engine::RecordStore;
using engine::RecRef;

// Runs the engine's public calls on real stores and checks each outcome through the global
// EngineOk and EngineError, since the calls report failure there. A test that needs a working
// engine calls SetUpEngine first, then creates, opens, uses and closes stores. Expect checks a
// refusal and its exact code, and reads whatever status the last call left, so it must come before
// the next engine call. TearDown shuts the engine down only if it is up, because one test never
// sets it up, and does so before the base fixture cleans up.
class PublicStoreTest : public StoreTest {
 protected:
  void SetUpEngine() {
    engine::EngineSetUp(false, engine::kPoolCapFlag, 0);
    ASSERT_TRUE(engine::EngineOk) << Status();
  }
  void TearDown() override {
    if (engine::EngineReady) engine::EngineShutDown();
    StoreTest::TearDown();
  }
  static void Expect(int16_t code) {
    EXPECT_FALSE(engine::EngineOk);
    EXPECT_EQ(engine::EngineError, code);
  }
};

TEST_F(PublicStoreTest, EveryOperationNeedsTheEngineSetUp) {
  RecordStore* store = nullptr;
  uint8_t record[24] = {};
  RecRef ref = 0;
  engine::CreateStore("S", 24, 0, nullptr);
  Expect(engine::kNotSetUp);
  // The refused create must stop before it touches the disk.
  EXPECT_FALSE(FileThere("S._DA"));
  engine::OpenStore(&store, "S", false, false, false, false);
  Expect(engine::kNotSetUp);
  engine::CloseAllStores();
  Expect(engine::kNotSetUp);
  engine::InsertRecord(store, &ref, record);
  Expect(engine::kNotSetUp);
  // A refused count is 0, the same as for an empty store, so only the status tells the two apart.
  EXPECT_EQ(engine::RecordCount(store), 0);
  Expect(engine::kNotSetUp);
}

TEST_F(PublicStoreTest, StoreLifeThroughThePublicOperations) {
  SetUpEngine();
  engine::CreateStore("S", 24, 1, Specs({{6, 0}}));
  ASSERT_TRUE(engine::EngineOk) << Status();
  RecordStore* store = nullptr;
  engine::OpenStore(&store, "S", false, false, false, false);
  ASSERT_TRUE(engine::EngineOk) << Status();

  Bytes record(24, 0x5C);
  // Bytes 0 to 3 become zero and the other 20 stay 0x5C; the read below must give back all 24
  // unchanged.
  Put32(record, 0, 0);
  RecRef ref = 0;
  engine::InsertRecord(store, &ref, record.data());
  ASSERT_TRUE(engine::EngineOk) << Status();
  // References start at 1. Reference 0 is no record, which is why removing it below fails with its
  // own code.
  EXPECT_EQ(ref, 1);
  EXPECT_EQ(engine::RecordCount(store), 1);
  Bytes read(24);
  engine::ReadRecord(store, 1, read.data(), true);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(read, record);
  engine::FlushStore(store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  engine::RemoveRecord(store, 0);
  Expect(engine::kDeleteRecordZero);
  engine::RemoveRecord(store, 1);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(engine::RecordCount(store), 0);

  // CloseStore sets the caller's pointer to nil, so a copy is needed to try the stale handle
  // afterwards.
  RecordStore* old = store;
  engine::CloseStore(&store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(store, nullptr);
  // The closed handle's memory went back to the heap with its tag cleared.
  EXPECT_EQ(engine::RecordCount(old), 0);
  Expect(engine::kInvalidStore);
  engine::CloseStore(&store);
  Expect(engine::kInvalidStore);
}

TEST_F(PublicStoreTest, NilHandleIsRefusedEverywhere) {
  SetUpEngine();
  RecordStore* store = nullptr;
  uint8_t record[24] = {};
  RecRef ref = 0;
  engine::InsertRecord(store, &ref, record);
  Expect(engine::kInvalidStore);
  engine::RemoveRecord(store, 1);
  Expect(engine::kInvalidStore);
  engine::ReadRecord(store, 1, record, false);
  Expect(engine::kInvalidStore);
  engine::FlushStore(store);
  Expect(engine::kInvalidStore);
  EXPECT_EQ(engine::RecordCount(store), 0);
  Expect(engine::kInvalidStore);
}

TEST_F(PublicStoreTest, ChangingAReadOnlyStoreGives10397) {
  SetUpEngine();
  engine::CreateStore("S", 24, 0, nullptr);
  RecordStore* store = nullptr;
  // Only the second flag differs from the other opens here. The open itself succeeds; the first
  // change is what fails.
  engine::OpenStore(&store, "S", false, true, false, false);
  ASSERT_TRUE(engine::EngineOk) << Status();
  const Bytes before = ReadFileBytes("S._DA");
  uint8_t record[24] = {};
  RecRef ref = 0;
  engine::InsertRecord(store, &ref, record);
  Expect(engine::kReadOnlyDosError);
  // A failed insert must not spoil the close, and the data file must stay the same byte for byte.
  engine::CloseStore(&store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(ReadFileBytes("S._DA"), before);
}

TEST_F(PublicStoreTest, CloseAllStoresClosesEveryOpenStore) {
  SetUpEngine();
  RecordStore* a = nullptr;
  RecordStore* b = nullptr;
  engine::CreateStore("A", 24, 0, nullptr);
  engine::CreateStore("B", 30, 2, Specs({{1, 0}, {2, 1}}));
  engine::OpenStore(&a, "A", false, false, false, false);
  engine::OpenStore(&b, "B", false, false, false, false);
  ASSERT_TRUE(engine::EngineOk) << Status();
  Bytes record(30, 0);
  RecRef ref = 0;
  engine::InsertRecord(b, &ref, record.data());
  // Byte 20 of the data file is the NotClosed byte. The insert sets it on disk while the store is
  // still open, and a proper close puts it back to 0.
  EXPECT_EQ(ReadFileBytes("B._DA").at(20), 1);
  engine::CloseAllStores();
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(engine::inner::FirstStore(), nullptr);
  EXPECT_EQ(ReadFileBytes("B._DA").at(20), 0);
  // The descriptor count is back at the fixture's starting value, so the files of both stores were
  // closed.
  EXPECT_EQ(OpenFdCount(), baseFds_);
}

}  // namespace
}  // namespace store_test
