// Closing and flushing record stores: 10080 for a store not on the list,
// a failed write keeping the store open, a failed file close (10160) still
// freeing it, CloseAllStores with a failing middle close, and FlushStore.
#include <gtest/gtest.h>

#include "engine/stores.h"
#include "tests/engine/store_fixture.h"

namespace store_test {
namespace {

namespace inner = engine::inner;
using engine::RecordStore;
using CloseTest = StoreTest;

RecordStore* NewStore(const std::string& name, std::vector<engine::KeySpec> keys = {}) {
  engine::KeySpecs specs;
  for (size_t i = 0; i < keys.size(); ++i) specs[i] = keys[i];
  inner::CreateStore(name, 24, static_cast<int>(keys.size()), specs);
  EXPECT_TRUE(engine::EngineOk) << Status();
  RecordStore* store = nullptr;
  inner::OpenStore(&store, name, false, false, false, false);
  EXPECT_TRUE(engine::EngineOk) << Status();
  return store;
}

TEST_F(CloseTest, StoreNotOnTheListIsRefused) {
  RecordStore* open = NewStore("S");
  RecordStore stranger;
  RecordStore* handle = &stranger;
  inner::CloseStore(&handle);
  EXPECT_EQ(engine::EngineError, engine::kStoreNotListed);
  EXPECT_EQ(handle, &stranger);
  EXPECT_EQ(inner::FirstStore(), open);
  inner::CloseStore(&open);
  EXPECT_TRUE(engine::EngineOk) << Status();
}

TEST_F(CloseTest, FailedHeaderWriteKeepsTheStoreOpenAndARetryWritesIt) {
  RecordStore* store = NewStore("S", {{4, 0}});
  ASSERT_EQ(inner::TakeSlot(store, 1), 1);  // key 1's header is now dirty
  for (int failing : {0, 1}) {  // the key header, then the data header
    SCOPED_TRACE("write " + std::to_string(failing));
    platform::ArmWriteFault(failing, platform::IoSeam::Fault::kFail);
    RecordStore* handle = store;
    inner::CloseStore(&handle);
    platform::DisarmWriteFault();
    EXPECT_EQ(engine::EngineError, engine::kDosFailure);
    EXPECT_EQ(handle, store);
    EXPECT_TRUE(inner::IsRegistered(store));
    EXPECT_EQ(store->StoreTag, engine::kOpenStoreTag);
  }
  inner::CloseStore(&store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(store, nullptr);
  // Key 1's header went out in the end: one page in use.
  EXPECT_EQ(Get32(ReadFileBytes("S._IX"), 8), 1);
  ExpectNothingHeld();
}

TEST_F(CloseTest, FailedFileCloseReports10160AndStillFreesTheStore) {
  // The calls of the close: the commits of the index and the data file,
  // then the closes of the index file and of the data file.
  for (int failing : {2, 3}) {
    SCOPED_TRACE("close " + std::to_string(failing));
    RecordStore* store = NewStore("S", {{4, 0}});
    ScopedCallCountdown countdown(failing);
    inner::CloseStore(&store);
    EXPECT_TRUE(countdown.Fired());
    EXPECT_EQ(engine::EngineError, engine::kCloseFailed);
    EXPECT_EQ(store, nullptr);
    ExpectNothingHeld();
  }
}

TEST_F(CloseTest, CloseAllStoresReportsTheFailingMiddleClose) {
  RecordStore* a = NewStore("A");
  RecordStore* b = NewStore("B", {{3, 0}});
  RecordStore* c = NewStore("C");
  // Writes of the closes: A's data header, then B's key header.
  platform::ArmWriteFault(1, platform::IoSeam::Fault::kShort);
  inner::CloseAllStores();
  platform::DisarmWriteFault();
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, engine::kDiskFull);
  EXPECT_EQ(inner::FirstStore(), b);
  EXPECT_EQ(inner::NextStore(b), nullptr);
  (void)a;
  (void)c;
  inner::CloseAllStores();
  EXPECT_TRUE(engine::EngineOk) << Status();
  ExpectNothingHeld();
}

TEST_F(CloseTest, CloseAllStoresKeepsTheFirstFailure) {
  RecordStore* a = NewStore("A");
  NewStore("B");
  NewStore("C");
  // A fails in its header write and stays open; C fails in its file close
  // (the second close made: B's data file is the first) and is freed.
  platform::ArmWriteFault(0, platform::IoSeam::Fault::kShort);
  {
    ScopedCallCountdown countdown(1);
    inner::CloseAllStores();
    EXPECT_TRUE(countdown.Fired());
  }
  platform::DisarmWriteFault();
  EXPECT_EQ(engine::EngineError, engine::kDiskFull);
  EXPECT_EQ(inner::FirstStore(), a);
  EXPECT_EQ(inner::NextStore(a), nullptr);
  inner::CloseAllStores();
  EXPECT_TRUE(engine::EngineOk) << Status();
  ExpectNothingHeld();
}

TEST_F(CloseTest, FlushWritesOnlyWhenModified) {
  RecordStore* store = NewStore("S", {{4, 0}});
  const uint64_t writes = platform::Seam.writes;
  inner::FlushStore(store);
  EXPECT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(platform::Seam.writes, writes);

  inner::MarkModified(store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  ASSERT_EQ(inner::TakeSlot(store, 1), 1);
  platform::ArmWriteFault(1, platform::IoSeam::Fault::kFail);  // the data header
  inner::FlushStore(store);
  platform::DisarmWriteFault();
  EXPECT_EQ(engine::EngineError, engine::kDosFailure);
  EXPECT_TRUE(store->Modified);
  EXPECT_EQ(ReadFileBytes("S._DA").at(20), 1);

  inner::FlushStore(store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_FALSE(store->Modified);
  EXPECT_EQ(ReadFileBytes("S._DA").at(20), 0);
  EXPECT_EQ(Get32(ReadFileBytes("S._IX"), 8), 1);
  inner::CloseStore(&store);
}

TEST_F(CloseTest, ReadOnlyCloseWritesNothing) {
  inner::CreateStore("S", 24, 1, Specs({{4, 0}}));
  RecordStore* store = nullptr;
  inner::OpenStore(&store, "S", true, false, false, false);
  ASSERT_TRUE(engine::EngineOk) << Status();
  const uint64_t writes = platform::Seam.writes;
  inner::CloseStore(&store);
  EXPECT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(platform::Seam.writes, writes);
  ExpectNothingHeld();
}

}  // namespace
}  // namespace store_test
