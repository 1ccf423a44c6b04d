// Data records: adds growing the file slot by slot, the free-chain order on
// disk, deletes refused outside 1..UsedCount, reads, failed writes undone,
// the NotClosed byte of changes outside journal mode, an add in journal
// mode, and runs of records appended in one call.
#include <gtest/gtest.h>

#include "engine/journal.h"
#include "engine/stores.h"
#include "tests/engine/store_fixture.h"

namespace store_test {
namespace {

namespace inner = engine::inner;
using engine::RecordStore;
using engine::RecRef;
using RecordsTest = StoreTest;

// Slot n starts at n * 30, with the header in slot 0. The header's fields run from offset 0
// through the NotClosed byte at 20.
constexpr int32_t kLength = 30;

// Creates a store without keys and opens it for writing; the caller has to close or release it.
// The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
RecordStore* NewStore(const std::string& name, bool journal = false) {
  inner::CreateStore(name, kLength, 0, nullptr);
  EXPECT_TRUE(engine::EngineOk) << Status();
  RecordStore* store = nullptr;
  inner::OpenStore(&store, name, false, false, journal, false);
  EXPECT_TRUE(engine::EngineOk) << Status();
  return store;
}

// A live record: 0 in its first 4 bytes, then `mark` throughout.
Bytes Record(uint8_t mark) {
  Bytes r(kLength, mark);
  // These four bytes hold the chain link once the slot is freed, so they are cleared after the
  // fill: a live record marked 0xA1 begins 00 00 00 00 A1.
  Put32(r, 0, 0);
  return r;
}

RecRef Add(RecordStore* store, uint8_t mark) {
  RecRef ref = -99;
  const Bytes r = Record(mark);
  inner::InsertRecord(store, &ref, r.data());
  EXPECT_TRUE(engine::EngineOk) << Status();
  return ref;
}

TEST_F(RecordsTest, AddsGrowTheFileOneSlotAtATime) {
  RecordStore* store = NewStore("S");
  EXPECT_EQ(Add(store, 0xA1), 1);
  EXPECT_EQ(Add(store, 0xA2), 2);
  EXPECT_EQ(Add(store, 0xA3), 3);
  EXPECT_EQ(ReadFileBytes("S._DA").size(), 4u * kLength);
  EXPECT_EQ(inner::RecordCount(store), 3);
  Bytes read(kLength);
  inner::ReadRecord(store, 2, read.data());
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(read, Record(0xA2));
  inner::CloseStore(&store);
}

// The chain is last in, first out: freeing 2 and then 3 gives head 3, link 2, end -1. The adds
// therefore get 3 and 2 back, and the third, with the chain empty, extends the file to slot 4.
TEST_F(RecordsTest, FreeChainOrderThreeTwoFour) {
  RecordStore* store = NewStore("S");
  for (uint8_t m : {0xA1, 0xA2, 0xA3}) Add(store, m);
  inner::RemoveRecord(store, 2);
  ASSERT_TRUE(engine::EngineOk) << Status();
  inner::RemoveRecord(store, 3);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(store->Keys[0]->FreeHead, 3);
  EXPECT_EQ(store->Keys[0]->FreeCount, 2);
  EXPECT_EQ(inner::RecordCount(store), 1);

  // The deletes write the links at once, but the new head and counts stay in memory until a flush,
  // so the header can be compared only after this call.
  inner::FlushStore(store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  Bytes expected;
  const Bytes header = {0x03, 0, 0, 0,   // FreeHead 3
                        0x02, 0, 0, 0,   // FreeCount 2
                        0x03, 0, 0, 0,   // UsedCount 3
                        0x1E, 0, 0, 0,   // record length 30
                        0, 0, 0, 0, 0};  // no keys, NotClosed 0
  expected = header;
  expected.resize(kLength, 0);
  const Bytes one = Record(0xA1);
  expected.insert(expected.end(), one.begin(), one.end());
  Bytes two = Record(0xA2);
  Put32(two, 0, -1);  // end of the chain; the rest of the record stays
  expected.insert(expected.end(), two.begin(), two.end());
  Bytes three = Record(0xA3);
  Put32(three, 0, 2);
  expected.insert(expected.end(), three.begin(), three.end());
  EXPECT_EQ(ReadFileBytes("S._DA"), expected);

  EXPECT_EQ(Add(store, 0xB3), 3);
  EXPECT_EQ(Add(store, 0xB2), 2);
  EXPECT_EQ(Add(store, 0xB4), 4);
  EXPECT_EQ(store->Keys[0]->FreeHead, -1);
  EXPECT_EQ(inner::RecordCount(store), 4);
  inner::CloseStore(&store);
  ASSERT_TRUE(engine::EngineOk) << Status();
}

TEST_F(RecordsTest, DamagedChainFailsTheAddAndKeepsTheCounts) {
  RecordStore* store = NewStore("S");
  for (uint8_t m : {0xA1, 0xA2, 0xA3}) Add(store, m);
  inner::RemoveRecord(store, 2);
  // The head slot's link becomes 0: never a valid link.
  const uint8_t zero[4] = {};
  engine::WriteAt(store->DataFile, 2 * kLength, 4, zero);
  // The snapshot comes after the damage, so the comparison at the end proves that the refused add
  // wrote no byte, neither record nor header.
  const Bytes before = ReadFileBytes("S._DA");
  RecRef ref = -99;
  const Bytes r = Record(0xCC);
  inner::InsertRecord(store, &ref, r.data());
  EXPECT_EQ(engine::EngineError, engine::kBadFreeChain);
  EXPECT_EQ(ref, -99);
  EXPECT_EQ(store->Keys[0]->FreeHead, 2);
  EXPECT_EQ(store->Keys[0]->FreeCount, 1);
  EXPECT_EQ(store->Keys[0]->UsedCount, 3);
  EXPECT_EQ(inner::RecordCount(store), 2);
  EXPECT_EQ(ReadFileBytes("S._DA"), before);
  inner::ReleaseStore(&store);
}

TEST_F(RecordsTest, DeleteOutsideTheUsedRecordsWritesNothing) {
  RecordStore* store = NewStore("S");
  Add(store, 0xA1);
  Add(store, 0xA2);
  // The adds set Modified; the flush clears it, so that a refused delete which marked the store
  // would be noticed.
  inner::FlushStore(store);
  const Bytes before = ReadFileBytes("S._DA");
  // UsedCount is 2, so 3 is the first number past the end, 0 is the header slot, and 0x7FFFFFFF *
  // 30 no longer fits in 32 bits.
  for (RecRef bad : {0, -1, 3, 0x7FFFFFFF}) {
    SCOPED_TRACE("record " + std::to_string(bad));
    const uint64_t writes = platform::Seam.writes;
    inner::RemoveRecord(store, bad);
    EXPECT_EQ(engine::EngineError, engine::kDeleteRecordZero);
    EXPECT_EQ(platform::Seam.writes, writes);
    EXPECT_FALSE(store->Modified);
    EXPECT_EQ(store->Keys[0]->FreeHead, -1);
  }
  EXPECT_EQ(ReadFileBytes("S._DA"), before);
  inner::CloseStore(&store);
}

TEST_F(RecordsTest, ReadRecordLimits) {
  RecordStore* store = NewStore("S");
  Add(store, 0xA1);
  Bytes read(kLength);
  inner::ReadRecord(store, 0, read.data());  // the header slot
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(Get32(read, 8), 0);  // the counts go to disk when flushed
  EXPECT_EQ(read[20], 1);        // NotClosed at once

  // Slot 2 would start at offset 60, which is exactly the file's length after one add, so the read
  // gets no bytes.
  inner::ReadRecord(store, 2, read.data());
  EXPECT_EQ(engine::EngineError, engine::kShortRead);
  engine::ResetStatus();
  inner::ReadRecord(store, -1, read.data());
  EXPECT_EQ(engine::EngineError, engine::kDosFailure);
  inner::CloseStore(&store);
}

TEST_F(RecordsTest, FailedRecordWriteUndoesTheTake) {
  RecordStore* store = NewStore("S");
  for (uint8_t m : {0xA1, 0xA2, 0xA3}) Add(store, m);
  // The adds have already written the NotClosed byte, so the first write of the insert below is
  // the record itself, and a fault armed with 0 hits that one.
  inner::RemoveRecord(store, 2);

  // From the chain: the head and count come back.
  platform::ArmWriteFault(0, platform::IoSeam::Fault::kShort);
  RecRef ref = -99;
  const Bytes r = Record(0xCC);
  // The insert takes slot 2 off the chain before it writes. The fault hits one write only, so the
  // later write that restores the link succeeds.
  inner::InsertRecord(store, &ref, r.data());
  platform::DisarmWriteFault();
  EXPECT_EQ(engine::EngineError, engine::kDiskFull);
  EXPECT_EQ(store->Keys[0]->FreeHead, 2);
  EXPECT_EQ(store->Keys[0]->FreeCount, 1);
  EXPECT_EQ(store->Keys[0]->UsedCount, 3);
  // The half-written record overwrote the slot's link; it is put back.
  EXPECT_EQ(Get32(ReadFileBytes("S._DA"), 2 * kLength), -1);

  // From the end: UsedCount comes back.
  EXPECT_EQ(Add(store, 0xB2), 2);
  platform::ArmWriteFault(0, platform::IoSeam::Fault::kFail);
  inner::InsertRecord(store, &ref, r.data());
  platform::DisarmWriteFault();
  EXPECT_EQ(engine::EngineError, engine::kDosFailure);
  EXPECT_EQ(store->Keys[0]->UsedCount, 3);
  EXPECT_EQ(store->Keys[0]->FreeHead, -1);
  EXPECT_EQ(Add(store, 0xB4), 4);
  inner::CloseStore(&store);
}

TEST_F(RecordsTest, NotClosedByteIsSetByTheFirstChangeAndClearedByFlushAndClose) {
  RecordStore* store = NewStore("S");
  // Reads the file anew at each call, so it tells what is on disk and not what the store holds in
  // memory.
  auto notClosed = [] { return ReadFileBytes("S._DA").at(20); };
  EXPECT_EQ(notClosed(), 0);
  Add(store, 0xA1);
  EXPECT_EQ(notClosed(), 1);
  EXPECT_TRUE(store->Modified);
  inner::FlushStore(store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(notClosed(), 0);
  EXPECT_FALSE(store->Modified);
  inner::RemoveRecord(store, 1);
  EXPECT_EQ(notClosed(), 1);
  inner::CloseStore(&store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(notClosed(), 0);
}

// The byte must be on disk before a change goes on: a failed write of it
// stops the change and is tried again by the next one.
TEST_F(RecordsTest, FailedNotClosedWriteIsTriedAgain) {
  RecordStore* store = NewStore("S");
  // This store has had no change yet, so the insert's first write is the NotClosed byte and not
  // the record.
  platform::ArmWriteFault(0, platform::IoSeam::Fault::kFail);
  RecRef ref = -99;
  const Bytes r = Record(0xA1);
  inner::InsertRecord(store, &ref, r.data());
  platform::DisarmWriteFault();
  EXPECT_EQ(engine::EngineError, engine::kDosFailure);
  // Modified must stay false here. If it were set before the byte reached the disk, the next add
  // would take the byte as written and skip it.
  EXPECT_FALSE(store->Modified);
  EXPECT_EQ(store->Keys[0]->UsedCount, 0);
  EXPECT_EQ(Add(store, 0xA1), 1);
  EXPECT_EQ(ReadFileBytes("S._DA").at(20), 1);
  inner::CloseStore(&store);
}

// During an add in journal mode the journal holds the data header's
// before-image with link -2; afterwards it is 1 byte again, and the data
// header is on disk with NotClosed 0.
namespace journal_watch {
// The hook is a plain function pointer and cannot capture anything, so its state sits in namespace
// variables. -1 stands for no file until the test stores the real handle.
int16_t DataHandle = -1;
Bytes JournalAtRecordWrite;
void OnWrite(int16_t handle, uint16_t count) {
  // The length filter picks the write of a whole record; the journal's own writes go to another
  // handle. A later match would replace the snapshot.
  if (handle == DataHandle && count == kLength) JournalAtRecordWrite = ReadFileBytes("J._DI");
}
}  // namespace journal_watch

TEST_F(RecordsTest, AddInJournalModeImagesTheDataHeader) {
  RecordStore* store = NewStore("J", true);
  // This add runs before the hook is set, so the snapshot belongs to the second add and its
  // before-image counts one record.
  Add(store, 0xA1);
  journal_watch::DataHandle = store->DataFile.handle;
  platform::Seam.onWrite = &journal_watch::OnWrite;
  EXPECT_EQ(Add(store, 0xA2), 2);
  platform::Seam.onWrite = nullptr;

  // These are 35 bytes: 1 of marker, 4 of tag, 26 of header and 4 of link. UsedCount is 1, the
  // value before the second add, and byte 20 of the image is 0 because journal mode leaves
  // NotClosed alone.
  const Bytes expected = {
      0x00,                                            // marker
      0xE8, 0x03, 0x00, 0x00,                          // tag 1000, data file
      0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x01, 0, 0, 0,  // before: 1 record
      0x1E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0xFE, 0xFF, 0xFF, 0xFF};                         // link -2
  EXPECT_EQ(journal_watch::JournalAtRecordWrite, expected);
  EXPECT_EQ(ReadFileBytes("J._DI").size(), 1u);
  const Bytes da = ReadFileBytes("J._DA");
  // The count is on disk without a flush, unlike in a store outside journal mode, where it waits
  // for one.
  EXPECT_EQ(Get32(da, 8), 2);
  EXPECT_EQ(da.at(20), 0);
  inner::CloseStore(&store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(ReadFileBytes("J._DI").size(), 1u);
}

// ---- runs of appended records ----------------------------------------------------

// count records marked first, first + 1, ... one after the other.
Bytes RecordRun(uint8_t first, int count) {
  Bytes run;
  for (int i = 0; i < count; ++i) {
    const Bytes r = Record(static_cast<uint8_t>(first + i));
    run.insert(run.end(), r.begin(), r.end());
  }
  return run;
}

TEST_F(RecordsTest, AppendedRecordsFollowTheLastSlotInOneWrite) {
  RecordStore* store = NewStore("S");
  Add(store, 0xA1);
  // This is one past UsedCount. The result is 0 instead when a run cannot simply follow the last
  // slot, as with a free chain or in journal mode.
  EXPECT_EQ(inner::NextAppendedRecord(store), 2);
  const Bytes run = RecordRun(0xB1, 3);
  // The first add already wrote the NotClosed byte, so the append needs just one write, the 90
  // bytes of the run.
  const uint64_t writes = platform::Seam.writes;
  RecRef first = -99;
  inner::AppendRecords(store, 3, run.data(), &first);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(platform::Seam.writes, writes + 1);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(inner::RecordCount(store), 4);
  EXPECT_EQ(inner::NextAppendedRecord(store), 5);
  // The header slot as created (no free slot, no records, length 30, no
  // keys; the counts are not flushed yet) with NotClosed 1, then the slots.
  Bytes expected(kLength, 0);
  Put32(expected, 0, -1);
  Put32(expected, 12, kLength);
  expected[20] = 1;
  const Bytes one = Record(0xA1);
  expected.insert(expected.end(), one.begin(), one.end());
  expected.insert(expected.end(), run.begin(), run.end());
  EXPECT_EQ(ReadFileBytes("S._DA"), expected);
  inner::CloseStore(&store);
}

TEST_F(RecordsTest, AppendingWithAFreeChainTakesItsSlotsFirst) {
  RecordStore* store = NewStore("S");
  for (uint8_t m : {0xA1, 0xA2, 0xA3}) Add(store, m);
  inner::RemoveRecord(store, 2);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(inner::NextAppendedRecord(store), 0);
  const Bytes run = RecordRun(0xB1, 2);
  RecRef first = -99;
  // The reference names the first slot only. The records land in 2 and 4, since 3 is live, so a
  // caller can't count on first + 1 when NextAppendedRecord gave 0.
  inner::AppendRecords(store, 2, run.data(), &first);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(store->Keys[0]->FreeHead, -1);
  EXPECT_EQ(inner::RecordCount(store), 4);
  const Bytes file = ReadFileBytes("S._DA");
  ASSERT_EQ(file.size(), 5u * kLength);
  EXPECT_EQ(Bytes(file.begin() + 2 * kLength, file.begin() + 3 * kLength), Record(0xB1));
  EXPECT_EQ(Bytes(file.begin() + 4 * kLength, file.end()), Record(0xB2));
  inner::CloseStore(&store);
}

TEST_F(RecordsTest, ARunOfAWholeTransferPieceBeforeTheFileEndLeavesTheBytesAfterIt) {
  RecordStore* store = NewStore("S");
  // Bytes after the last slot (a record write that failed part-way).
  constexpr uint32_t kRecords = engine::kTransferPiece / kLength;
  // The run must fill a transfer piece to its last byte, so 30 has to divide the piece evenly.
  static_assert(kRecords * kLength == engine::kTransferPiece);
  const Bytes after = RecordRun(0xEE, kRecords + 1);
  // Writing to the file directly keeps UsedCount at 0, so the append starts at slot 1, on top of
  // these bytes, and one record of them remains after the run.
  engine::WriteAt(store->DataFile, kLength, static_cast<uint32_t>(after.size()), after.data());
  ASSERT_TRUE(engine::EngineOk) << Status();
  const Bytes run = RecordRun(0x10, kRecords);
  const uint64_t writes = platform::Seam.writes;
  RecRef first = -99;
  inner::AppendRecords(store, kRecords, run.data(), &first);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(platform::Seam.writes, writes + 2);  // the NotClosed byte, the run
  const Bytes file = ReadFileBytes("S._DA");
  ASSERT_EQ(file.size(), kLength + after.size());
  EXPECT_EQ(Bytes(file.begin() + kLength, file.end() - kLength), run);
  // The sum narrows to 8 bits in the parameter, as it does in RecordRun, so the marks agree even
  // past 0xFF.
  EXPECT_EQ(Bytes(file.end() - kLength, file.end()), Record(0xEE + kRecords));
  inner::CloseStore(&store);
}

TEST_F(RecordsTest, AFailedAppendKeepsTheCount) {
  RecordStore* store = NewStore("S");
  Add(store, 0xA1);
  const Bytes run = RecordRun(0xB1, 3);
  for (const auto fault : {platform::IoSeam::Fault::kShort, platform::IoSeam::Fault::kFail}) {
    platform::ArmWriteFault(0, fault);
    RecRef first = -99;
    inner::AppendRecords(store, 3, run.data(), &first);
    platform::DisarmWriteFault();
    EXPECT_FALSE(engine::EngineOk);
    EXPECT_EQ(first, -99);
    EXPECT_EQ(inner::RecordCount(store), 1);
    EXPECT_EQ(inner::NextAppendedRecord(store), 2);
  }
  EXPECT_EQ(Add(store, 0xC2), 2);
  inner::CloseStore(&store);
}

TEST_F(RecordsTest, AJournalStoreAppendsRecordByRecord) {
  RecordStore* store = NewStore("J", true);
  // The chain is empty here, so the 0 comes from journal mode alone.
  EXPECT_EQ(inner::NextAppendedRecord(store), 0);
  const Bytes run = RecordRun(0xB1, 2);
  RecRef first = -99;
  inner::AppendRecords(store, 2, run.data(), &first);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(inner::RecordCount(store), 2);
  const Bytes file = ReadFileBytes("J._DA");
  ASSERT_EQ(file.size(), 3u * kLength);
  EXPECT_EQ(Bytes(file.begin() + kLength, file.end()), run);
  inner::CloseStore(&store);
}

}  // namespace
}  // namespace store_test
