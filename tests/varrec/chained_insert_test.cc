// InsertChainedRecord: the sections it writes, their order and the record
// numbers they get, written out byte for byte.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/status.h"
#include "platform/dos_calls.h"
#include "varrec/chained_records.h"
#include "varrec/section_buffer.h"
#include "varrec_support.h"

namespace {

using varrec_test::Bytes;
using varrec_test::FileBytes;
using varrec_test::Pattern;
using test_support::Slice;
using varrec_test::SlotOf;

using ChainedInsertTest = varrec_test::ChainedWriteFixture;

// Slot bytes spelt out: data at `at`, the rest of the data area zero, then
// count and next as little-endian bytes.
Bytes Slot512(uint8_t marker, const Bytes& data, uint8_t count0, uint8_t count1,
              uint8_t next0) {
  Bytes slot(512, 0);
  size_t at = 0;
  if (marker != 0) slot[at++] = marker;
  for (uint8_t b : data) slot[at++] = b;
  slot[506] = count0;
  slot[507] = count1;
  slot[508] = next0;  // bytes 509..511 stay 0
  return slot;
}

TEST_F(ChainedInsertTest, A506ByteRecordIsOneHead) {
  CreateAndOpen(512);
  Bytes record = Pattern(506, 1);
  record[0] = record[1] = record[2] = record[3] = 0;
  const engine::RecRef r = varrec::InsertChainedRecord(store_, record.data(), 506);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(r, 1);
  EXPECT_EQ(engine::RecordCount(store_), 1);

  const Bytes file = FileBytes("VT._DA");
  ASSERT_EQ(file.size(), 2u * 512);
  // Count 506 = 0x01FA, next 0.
  EXPECT_EQ(SlotOf(file, 1, 512), Slot512(0, record, 0xFA, 0x01, 0));
}

TEST_F(ChainedInsertTest, A507ByteRecordIsAFullHeadAndOneByteContinuation) {
  CreateAndOpen(512);
  Bytes record = Pattern(507, 2);
  const engine::RecRef r = varrec::InsertChainedRecord(store_, record.data(), 507);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  // The continuation is inserted first and gets record 1; the head 2.
  EXPECT_EQ(r, 2);

  const Bytes file = FileBytes("VT._DA");
  ASSERT_EQ(file.size(), 3u * 512);
  EXPECT_EQ(SlotOf(file, 1, 512), Slot512(1, {record[506]}, 0x01, 0x00, 0));
  EXPECT_EQ(SlotOf(file, 2, 512), Slot512(0, Slice(record, 0, 506), 0xFA, 0x01, 1));
}

TEST_F(ChainedInsertTest, ThreeSectionsAreWrittenLastChunkFirstAndHeadLast) {
  CreateAndOpen(512);
  const uint16_t length = 506 + 2 * 505;
  Bytes record = Pattern(length, 3);
  const engine::RecRef r = varrec::InsertChainedRecord(store_, record.data(), length);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(r, 3);
  EXPECT_EQ(engine::RecordCount(store_), 3);

  const Bytes file = FileBytes("VT._DA");
  ASSERT_EQ(file.size(), 4u * 512);
  // Count 505 = 0x01F9. Record 3 -> 2 -> 1 -> 0.
  EXPECT_EQ(SlotOf(file, 3, 512), Slot512(0, Slice(record, 0, 506), 0xFA, 0x01, 2));
  EXPECT_EQ(SlotOf(file, 2, 512), Slot512(1, Slice(record, 506, 505), 0xF9, 0x01, 1));
  EXPECT_EQ(SlotOf(file, 1, 512), Slot512(1, Slice(record, 1011, 505), 0xF9, 0x01, 0));
}

TEST_F(ChainedInsertTest, AnEmptyRecordIsAHeadOfCountZero) {
  CreateAndOpen(512);
  const engine::RecRef r = varrec::InsertChainedRecord(store_, nullptr, 0);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(r, 1);
  EXPECT_EQ(SlotOf(FileBytes("VT._DA"), 1, 512), Bytes(512, 0));
}

TEST_F(ChainedInsertTest, SectionsReuseFreedSlotsBeforeTheFileGrows) {
  // Three one-section records, 2 and 3 freed: the free chain is 3 -> 2. A
  // three-section record then takes 3 (last chunk), 2 (first chunk) and 4
  // (head, from the end of the file).
  CreateAndOpen(512);
  Bytes small(10, 0);
  for (int i = 0; i < 3; ++i) varrec::InsertChainedRecord(store_, small.data(), 10);
  engine::RemoveRecord(store_, 2);
  engine::RemoveRecord(store_, 3);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;

  const uint16_t length = 506 + 505 + 7;
  Bytes record = Pattern(length, 4);
  const engine::RecRef r = varrec::InsertChainedRecord(store_, record.data(), length);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(r, 4);
  const Bytes file = FileBytes("VT._DA");
  EXPECT_EQ(SlotOf(file, 4, 512), Slot512(0, Slice(record, 0, 506), 0xFA, 0x01, 2));
  EXPECT_EQ(SlotOf(file, 2, 512), Slot512(1, Slice(record, 506, 505), 0xF9, 0x01, 3));
  EXPECT_EQ(SlotOf(file, 3, 512), Slot512(1, Slice(record, 1011, 7), 0x07, 0x00, 0));
}

TEST_F(ChainedInsertTest, SmallestSectionsOf21Bytes) {
  // S = 21: a head holds 15 bytes, a continuation 14. 15 + 14 + 1 bytes are
  // three sections: records 1 (1 byte), 2 (14 bytes), 3 (head).
  CreateAndOpen(21);
  Bytes record = Pattern(30, 5);
  const engine::RecRef r = varrec::InsertChainedRecord(store_, record.data(), 30);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(r, 3);
  const Bytes file = FileBytes("VT._DA");
  ASSERT_EQ(file.size(), 4u * 21);
  Bytes head = Slice(record, 0, 15);
  head.insert(head.end(), {15, 0, 2, 0, 0, 0});
  Bytes middle = {1};
  for (uint8_t b : Slice(record, 15, 14)) middle.push_back(b);
  middle.insert(middle.end(), {14, 0, 1, 0, 0, 0});
  Bytes last = {1, record[29]};
  last.resize(15, 0);
  last.insert(last.end(), {1, 0, 0, 0, 0, 0});
  EXPECT_EQ(SlotOf(file, 3, 21), head);
  EXPECT_EQ(SlotOf(file, 2, 21), middle);
  EXPECT_EQ(SlotOf(file, 1, 21), last);
}

TEST_F(ChainedInsertTest, AFailedWriteLeavesTheEarlierSectionsWithoutAHead) {
  CreateAndOpen(512);
  Bytes record = Pattern(506 + 3 * 505, 6);
  // A first record marks the store modified, so that the next insert
  // writes nothing but its sections: the first of them (the last chunk)
  // goes through and every write after it fails.
  varrec::InsertChainedRecord(store_, record.data(), 10);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  platform::ArmWriteFault(1, platform::IoSeam::Fault::kFail, true);
  const engine::RecRef r =
      varrec::InsertChainedRecord(store_, record.data(), static_cast<uint16_t>(record.size()));
  platform::DisarmWriteFault();
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, engine::kDosFailure);
  EXPECT_EQ(r, 0);
  // Record 1 is the small record; record 2 the last chunk, written before
  // the fault; no head was written.
  EXPECT_EQ(engine::RecordCount(store_), 2);
  const Bytes file = FileBytes("VT._DA");
  ASSERT_EQ(file.size(), 3u * 512);
  EXPECT_EQ(SlotOf(file, 2, 512)[0], 1);
}

TEST_F(ChainedInsertTest, AnInvalidStoreIsRefusedBeforeAnythingIsRead) {
  Bytes record(600, 0);
  engine::RecordStore* noStore = nullptr;
  EXPECT_EQ(varrec::InsertChainedRecord(noStore, record.data(), 600), 0);
  EXPECT_EQ(engine::EngineError, engine::kInvalidStore);
}

TEST_F(ChainedInsertTest, ASectionLongerThanTheBufferIsALayoutError) {
  CreateAndOpen(2048);
  Bytes record(100, 0);
  EXPECT_EQ(varrec::InsertChainedRecord(store_, record.data(), 100), 0);
  EXPECT_EQ(engine::EngineError, engine::kVarRecordLayout);
  EXPECT_EQ(engine::RecordCount(store_), 0);
}

}  // namespace
