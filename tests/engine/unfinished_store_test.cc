// The public calls for a store filled in several steps: the NotClosed byte
// on disk through the mark, the hand-over flush and the release after a
// failure, the byte set in a data file with no store open, and the record
// length and record bytes the variable-length layer reads.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/page_pool.h"
#include "tests/engine/store_fixture.h"

namespace store_test {
namespace {

using engine::RecordStore;
using engine::RecRef;

constexpr size_t kNotClosedByte = 20;
constexpr size_t kUsedCountField = 8;
constexpr size_t kEntryCountField = 22;  // of the first key header

class UnfinishedStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    engine::EngineSetUp(false, engine::kPoolCapFlag, 0);
    ASSERT_TRUE(engine::EngineOk) << Status();
  }
  void TearDown() override {
    if (engine::EngineReady) engine::EngineShutDown();
    StoreTest::TearDown();
  }
  // An unfinished store "S" of 24-byte records and one key of length 6.
  RecordStore* OpenNew() {
    engine::CreateUnfinishedStore("S", 24, 1, Specs({{6, 0}}));
    EXPECT_TRUE(engine::EngineOk) << Status();
    RecordStore* store = nullptr;
    engine::OpenUnfinishedStore(&store, "S");
    EXPECT_TRUE(engine::EngineOk) << Status();
    return store;
  }
  // The same with one record and its key "ABC", both still in memory.
  RecordStore* OpenNewWithAKey() {
    RecordStore* store = OpenNew();
    if (store == nullptr) return nullptr;
    engine::InsertKey(store, 1, AddRecord(store, 0x41), "ABC");
    EXPECT_TRUE(engine::EngineOk) << Status();
    return store;
  }
  static void SetByteOnDisk(const std::string& name, size_t at, uint8_t value) {
    Bytes b = ReadFileBytes(name);
    ASSERT_GT(b.size(), at);
    b[at] = value;
    WriteFileBytes(name, b);
  }
  static RecRef AddRecord(RecordStore* store, uint8_t fill) {
    Bytes record(24, fill);
    Put32(record, 0, 0);
    RecRef ref = 0;
    engine::InsertRecord(store, &ref, record.data());
    EXPECT_TRUE(engine::EngineOk) << Status();
    return ref;
  }
};

TEST_F(UnfinishedStoreTest, TheMarkWritesTheByteEvenWhenTheStoreCountsAsChanged) {
  RecordStore* store = OpenNew();
  ASSERT_NE(store, nullptr);
  // The open took the byte 1 as the store's own change; a byte lost on
  // disk since must still be written again.
  SetByteOnDisk("S._DA", kNotClosedByte, 0);
  engine::MarkStoreNotClosed(store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(ReadFileBytes("S._DA")[kNotClosedByte], 1);
  engine::CloseStore(&store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(ReadFileBytes("S._DA")[kNotClosedByte], 0);
}

TEST_F(UnfinishedStoreTest, TheHandOverFlushWritesEverythingAndKeepsTheByte) {
  RecordStore* store = OpenNewWithAKey();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(Get32(ReadFileBytes("S._IX"), kEntryCountField), 0);  // still in memory

  engine::FlushStoreNotClosed(store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  const Bytes data = ReadFileBytes("S._DA");
  EXPECT_EQ(data[kNotClosedByte], 1);
  EXPECT_EQ(Get32(data, kUsedCountField), 1);
  const Bytes index = ReadFileBytes("S._IX");
  EXPECT_EQ(Get32(index, kEntryCountField), 1);
  // The leaf holding the key is on disk: row 1, item count 1.
  ASSERT_GE(index.size(), 2 * size_t{engine::PageSizeFor(6)});
  EXPECT_EQ(index[engine::PageSizeFor(6)], 1);
  engine::CloseStore(&store);
  ASSERT_TRUE(engine::EngineOk) << Status();
}

TEST_F(UnfinishedStoreTest, AReleaseAfterAFailureKeepsTheFailureSetsTheByteAndDropsTheChanges) {
  RecordStore* store = OpenNewWithAKey();
  ASSERT_NE(store, nullptr);
  SetByteOnDisk("S._DA", kNotClosedByte, 0);
  const Bytes indexBefore = ReadFileBytes("S._IX");

  engine::Fail(engine::kDiskFull);
  engine::ReleaseStoreNotClosed(&store);
  EXPECT_EQ(store, nullptr);
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, engine::kDiskFull);
  EXPECT_EQ(ReadFileBytes("S._DA")[kNotClosedByte], 1);
  EXPECT_EQ(ReadFileBytes("S._IX"), indexBefore);  // the dirty page and header dropped
  EXPECT_EQ(engine::inner::FirstStore(), nullptr);

  // The store cannot be opened as a finished one.
  RecordStore* again = nullptr;
  engine::OpenStore(&again, "S", false, false, false, false);
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, engine::kNotClosedOrNoIndex);
}

TEST_F(UnfinishedStoreTest, TheReleaseEndsACallThatTheProgramEndedFromInside) {
  RecordStore* store = OpenNew();
  ASSERT_NE(store, nullptr);
  engine::CallInProgress = true;
  engine::ReleaseStoreNotClosed(&store);
  EXPECT_EQ(store, nullptr);
  EXPECT_FALSE(engine::CallInProgress);
  EXPECT_EQ(engine::inner::FirstStore(), nullptr);
  EXPECT_EQ(ReadFileBytes("S._DA")[kNotClosedByte], 1);
}

TEST_F(UnfinishedStoreTest, ADataFileIsMarkedOnlyWhenItHoldsAWholeHeader) {
  struct Case {
    size_t size;
    bool marked;
  };
  for (const Case c : {Case{21, true}, Case{64, true}, Case{20, false}, Case{0, false}}) {
    SCOPED_TRACE(c.size);
    WriteFileBytes("D._DA", Bytes(c.size, 0));
    engine::Fail(engine::kRebuildNoMemory);  // the failure that led here
    engine::MarkDataFileNotClosed("D._DA");
    EXPECT_FALSE(engine::EngineOk);
    EXPECT_EQ(engine::EngineError, engine::kRebuildNoMemory);
    const Bytes after = ReadFileBytes("D._DA");
    ASSERT_EQ(after.size(), c.size);
    Bytes expected(c.size, 0);
    if (c.marked) expected[kNotClosedByte] = 1;
    EXPECT_EQ(after, expected);
  }
  engine::ResetStatus();
  engine::MarkDataFileNotClosed("NONE._DA");
  EXPECT_TRUE(engine::EngineOk) << Status();
  EXPECT_FALSE(FileThere("NONE._DA"));
}

TEST_F(UnfinishedStoreTest, TheRecordLengthAndBytesOfARecord) {
  RecordStore* store = OpenNew();
  ASSERT_NE(store, nullptr);
  AddRecord(store, 0x11);
  Bytes record(24);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(0xA0 + i);
  Put32(record, 0, 0);
  RecRef ref = 0;
  engine::InsertRecord(store, &ref, record.data());
  ASSERT_TRUE(engine::EngineOk) << Status();
  ASSERT_EQ(ref, 2);

  EXPECT_EQ(engine::RecordLength(store), 24u);
  EXPECT_TRUE(engine::EngineOk) << Status();
  uint8_t part[4] = {};
  engine::ReadRecordBytes(store, ref, 20, sizeof part, part);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(Bytes(part, part + 4), (Bytes{0xB4, 0xB5, 0xB6, 0xB7}));

  EXPECT_EQ(engine::RecordLength(nullptr), 0u);
  EXPECT_EQ(engine::EngineError, engine::kInvalidStore);
  engine::ReadRecordBytes(nullptr, ref, 20, sizeof part, part);
  EXPECT_EQ(engine::EngineError, engine::kInvalidStore);
  engine::CloseStore(&store);
  ASSERT_TRUE(engine::EngineOk) << Status();
}

}  // namespace
}  // namespace store_test
