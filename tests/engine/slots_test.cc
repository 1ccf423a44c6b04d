// Slots and free chains: offsets of records and pages, index growth by whole
// rows, damaged chains refused with 10170 and the counts kept, and a
// randomised run of takes and releases against a model of the chains.
#include <gtest/gtest.h>

#include <random>

#include "engine/stores.h"
#include "tests/engine/store_fixture.h"

namespace store_test {
namespace {

namespace inner = engine::inner;
using engine::RecordStore;
using SlotsTest = StoreTest;

// The first entry of keys describes key 1, because descriptor 0 is the data file; {10, 0} in that
// place gives key 1 a key length of 10.
RecordStore* CreateAndOpen(const std::string& name, int32_t recordLength,
                           std::vector<engine::KeySpec> keys) {
  engine::KeySpecs specs;
  for (size_t i = 0; i < keys.size(); ++i) specs[i] = keys[i];
  inner::CreateStore(name, recordLength, static_cast<int>(keys.size()), specs);
  EXPECT_TRUE(engine::EngineOk) << Status();
  RecordStore* store = nullptr;
  inner::OpenStore(&store, name, false, false, false, false);
  EXPECT_TRUE(engine::EngineOk) << Status();
  return store;
}

TEST_F(SlotsTest, OffsetsOfRecordsAndPages) {
  // A page takes 62 * key length + 564 bytes: 1184 for key 1 and 3044 for key 2. A row holds one
  // page of each key, 4228 bytes in all.
  RecordStore* store = CreateAndOpen("S", 21, {{10, 0}, {40, 0}});
  uint32_t at = 0;
  ASSERT_TRUE(inner::SlotOffset(store, 0, 1, 21, &at));
  EXPECT_EQ(at, 21u);
  ASSERT_TRUE(inner::SlotOffset(store, 2, 3, 3044, &at));
  // Row 3 starts at 3 * 4228 = 12684, and key 2's page follows the 1184 bytes of key 1, at 13868.
  EXPECT_EQ(at, 3u * (1184 + 3044) + 1184);
  ASSERT_TRUE(inner::SlotOffset(store, 1, 0, 26, &at));
  EXPECT_EQ(at, 0u);

  // Offsets never wrap past 4 GiB, and negative numbers name no slot.
  const int32_t lastRow = static_cast<int32_t>(((uint64_t{1} << 32) - 1) / 4228);
  // lastRow is 1015839, and its row starts at 4294967292, just 4 bytes under 4 GiB. Key 2's page
  // lies 1184 further on, which 32-bit arithmetic would wrap to a small, wrong offset.
  EXPECT_FALSE(inner::SlotOffset(store, 2, lastRow, 3044, &at));
  EXPECT_EQ(engine::EngineError, engine::kDosFailure);
  engine::ResetStatus();
  EXPECT_FALSE(inner::SlotOffset(store, 0, -1, 21, &at));
  EXPECT_EQ(engine::EngineError, engine::kDosFailure);
  engine::ResetStatus();
  EXPECT_FALSE(inner::SlotOffset(store, 0, 0x7FFFFFFF, 21, &at));
  inner::CloseStore(&store);
}

TEST_F(SlotsTest, IndexGrowsByExactlyOneZeroFilledRow) {
  RecordStore* store = CreateAndOpen("S", 21, {{10, 0}, {40, 0}});
  const size_t row = 1184 + 3044;
  // Row 1 holds garbage that the growth must overwrite.
  Bytes ix = ReadFileBytes("S._IX");
  // A new index has row 0 only, which holds the key headers, so row0 is the whole file.
  const Bytes row0 = ix;
  ix.resize(2 * row + 10, 0xEE);
  WriteFileBytes("S._IX", ix);

  EXPECT_EQ(inner::TakeSlot(store, 1), 1);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(store->RowCount, 1u);
  EXPECT_TRUE(store->Keys[1]->HeaderDirty);
  EXPECT_FALSE(store->Keys[1]->FromFreeChain);
  Bytes expected = row0;
  expected.resize(2 * row, 0);
  // The last 10 bytes belong to row 2 and must keep their 0xEE, which shows that the growth wrote
  // 4228 bytes and no more.
  expected.resize(2 * row + 10, 0xEE);
  EXPECT_EQ(ReadFileBytes("S._IX"), expected);

  // The other key's page of the same row number needs no new row.
  EXPECT_EQ(inner::TakeSlot(store, 2), 1);
  EXPECT_EQ(store->RowCount, 1u);
  EXPECT_EQ(ReadFileBytes("S._IX"), expected);

  EXPECT_EQ(inner::TakeSlot(store, 2), 2);
  EXPECT_EQ(store->RowCount, 2u);
  expected.resize(3 * row, 0);
  // resize keeps the 10 garbage bytes, but adding row 2 overwrites them with zeros, so they are
  // cleared here too.
  std::fill(expected.begin() + 2 * row, expected.end(), 0);
  EXPECT_EQ(ReadFileBytes("S._IX"), expected);
  inner::CloseStore(&store);
  EXPECT_TRUE(engine::EngineOk) << Status();
}

TEST_F(SlotsTest, FailedRowGrowthTakesNothing) {
  RecordStore* store = CreateAndOpen("S", 21, {{10, 0}});
  platform::ArmWriteFault(0, platform::IoSeam::Fault::kShort);
  EXPECT_EQ(inner::TakeSlot(store, 1), 0);
  EXPECT_EQ(engine::EngineError, engine::kDiskFull);
  EXPECT_EQ(store->Keys[1]->UsedCount, 0);
  EXPECT_EQ(store->RowCount, 0u);
  // The retry gets page 1 again and writes the row anew, over the part the short write left.
  EXPECT_EQ(inner::TakeSlot(store, 1), 1);
  EXPECT_EQ(store->RowCount, 1u);
  inner::CloseStore(&store);
}

// One damaged chain in a store with UsedCount 3. Each case spoils either the head or the link and
// keeps the other valid, so a refusal can be traced to one value.
struct ChainCase {
  const char* what;
  int32_t head;     // FreeHead in memory
  int32_t link;     // first 4 bytes of slot 2
  int16_t code;
};

// Store with records 1..3, slot 2 free: a damaged head or link is refused
// and the counts stay as they were.
TEST_F(SlotsTest, DamagedChainsAreRefused) {
  const ChainCase cases[] = {
      {"link 0", 2, 0, engine::kBadFreeChain},
      {"link above UsedCount", 2, 4, engine::kBadFreeChain},
      {"link -2", 2, -2, engine::kBadFreeChain},
      {"head 0", 0, -1, engine::kBadFreeChain},
      {"head above UsedCount", 4, -1, engine::kBadFreeChain},
      {"head -5", -5, -1, engine::kBadFreeChain},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.what);
    DataFixture data;
    data.recordLength = 24;
    data.usedCount = 3;
    data.freeHead = 2;
    data.freeCount = 1;
    data.slots = 4;
    Bytes da = data.Build();
    Put32(da, 2 * 24, c.link);
    WriteFileBytes("S._DA", da);
    RecordStore* store = nullptr;
    inner::OpenStore(&store, "S", false, false, false, false);
    ASSERT_TRUE(engine::EngineOk) << Status();
    // The head is changed in memory after the open, so OpenStore sees a valid header in every case
    // and TakeSlot alone meets the bad value.
    store->Keys[0]->FreeHead = c.head;
    EXPECT_EQ(inner::TakeSlot(store, 0), 0);
    EXPECT_EQ(engine::EngineError, c.code);
    EXPECT_EQ(store->Keys[0]->FreeHead, c.head);
    EXPECT_EQ(store->Keys[0]->FreeCount, 1);
    EXPECT_EQ(store->Keys[0]->UsedCount, 3);
    // ReleaseStore gives the store up without writing the header, so the head set above doesn't
    // reach the file, as the next check confirms.
    inner::ReleaseStore(&store);
    EXPECT_EQ(ReadFileBytes("S._DA"), da);
  }
}

TEST_F(SlotsTest, ChainHeadPastTheEndOfTheFileIsAShortRead) {
  DataFixture data;
  data.recordLength = 24;
  data.usedCount = 3;
  // 3 is within 1..UsedCount and passes as a head. Its link would be at offset 72, where the file
  // of three slots ends, so the failure comes from the read, and the chain stays as it was.
  data.freeHead = 3;
  data.freeCount = 1;
  data.slots = 3;  // slot 3 is missing
  WriteFileBytes("S._DA", data.Build());
  RecordStore* store = nullptr;
  inner::OpenStore(&store, "S", false, false, false, false);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(inner::TakeSlot(store, 0), 0);
  EXPECT_EQ(engine::EngineError, engine::kShortRead);
  EXPECT_EQ(store->Keys[0]->FreeHead, 3);
  EXPECT_EQ(store->Keys[0]->FreeCount, 1);
  inner::ReleaseStore(&store);
}

TEST_F(SlotsTest, ReleaseSlotWritesOnlyTheLink) {
  DataFixture data;
  data.recordLength = 24;
  data.usedCount = 3;
  data.slots = 4;
  data.fill = 0xAB;
  WriteFileBytes("S._DA", data.Build());
  RecordStore* store = nullptr;
  inner::OpenStore(&store, "S", false, false, false, false);
  ASSERT_TRUE(engine::EngineOk) << Status();
  const Bytes before = ReadFileBytes("S._DA");

  inner::ReleaseSlot(store, 2, 0);
  ASSERT_TRUE(engine::EngineOk) << Status();
  Bytes expected = before;
  Put32(expected, 48, -1);
  // Slot 0 is compared too: the new head and count stay in memory, and HeaderDirty tells that they
  // still have to be written.
  EXPECT_EQ(ReadFileBytes("S._DA"), expected);
  EXPECT_EQ(store->Keys[0]->FreeHead, 2);
  EXPECT_EQ(store->Keys[0]->FreeCount, 1);
  EXPECT_TRUE(store->Keys[0]->HeaderDirty);

  // Slot 0 is the header and slot 4 was never handed out: both refused.
  for (int32_t bad : {0, 4, -1}) {
    inner::ReleaseSlot(store, bad, 0);
    EXPECT_EQ(engine::EngineError, engine::kBadFreeChain);
    EXPECT_EQ(store->Keys[0]->FreeHead, 2);
    EXPECT_EQ(store->Keys[0]->FreeCount, 1);
  }
  EXPECT_EQ(ReadFileBytes("S._DA"), expected);
  inner::ReleaseStore(&store);
}

// Random takes and releases on the data file and on two keys, checked
// against a model: last released, first taken; a new slot past the highest;
// index rows added only for a page above every row.
TEST_F(SlotsTest, RandomTakesAndReleasesFollowTheModel) {
  const uint32_t seed = 20240611;
  SCOPED_TRACE("seed " + std::to_string(seed));
  // mt19937 gives the same numbers on every platform for a given seed, and the plain % keeps it
  // so; library distributions may differ.
  std::mt19937 random(seed);
  RecordStore* store = CreateAndOpen("R", 28, {{3, 0}, {7, 1}});

  // What one descriptor should hold. highest stands for UsedCount and doesn't fall on a release; a
  // slot handed out once is in exactly one of free and used.
  struct Model {
    std::vector<int32_t> free;  // back = head
    std::vector<int32_t> used;
    int32_t highest = 0;
  };
  Model models[3];
  for (int step = 0; step < 3000; ++step) {
    const int key = static_cast<int>(random() % 3);
    Model& m = models[key];
    // Takes lead releases at 55 in 100, so the chains fill and drain while the files still grow;
    // with nothing in use there is nothing to release.
    const bool take = m.used.empty() || random() % 100 < 55;
    if (take) {
      int32_t expected = m.free.empty() ? m.highest + 1 : m.free.back();
      const int32_t got = inner::TakeSlot(store, key);
      ASSERT_TRUE(engine::EngineOk) << Status() << " step " << step;
      ASSERT_EQ(got, expected) << "step " << step;
      // This check must come before pop_back: taking the last free slot empties the model's list,
      // though that slot did come from the chain.
      EXPECT_EQ(store->Keys[key]->FromFreeChain, !m.free.empty());
      if (m.free.empty()) {
        m.highest = got;
      } else {
        m.free.pop_back();
      }
      m.used.push_back(got);
      if (key == 0) {
        // The caller writes the record; a live record starts with 0.
        Bytes record(28, static_cast<uint8_t>(got));
        Put32(record, 0, 0);
        uint32_t at = 0;
        ASSERT_TRUE(inner::SlotOffset(store, 0, got, 28, &at));
        engine::WriteAt(store->DataFile, at, 28, record.data());
      }
    } else {
      const size_t pick = random() % m.used.size();
      const int32_t number = m.used[pick];
      m.used.erase(m.used.begin() + static_cast<long>(pick));
      inner::ReleaseSlot(store, number, key);
      ASSERT_TRUE(engine::EngineOk) << Status() << " step " << step;
      m.free.push_back(number);
    }
    const engine::KeyDescriptor& d = *store->Keys[key];
    ASSERT_EQ(d.FreeHead, m.free.empty() ? -1 : m.free.back());
    ASSERT_EQ(d.FreeCount, static_cast<int32_t>(m.free.size()));
    ASSERT_EQ(d.UsedCount, m.highest);
  }
  // Both keys share the rows, so the count follows the key with the higher page number: highest
  // pages of 40 and 55 would need 55 rows, and row 0 comes on top in the file size.
  EXPECT_EQ(store->RowCount,
            static_cast<uint32_t>(std::max(models[1].highest, models[2].highest)));
  EXPECT_EQ(ReadFileBytes("R._IX").size(), (store->RowCount + 1) * size_t{store->RowSize});
  EXPECT_EQ(inner::RecordCount(store), static_cast<int32_t>(models[0].used.size()));

  // Close, reopen and walk every chain on disk: the model's order exactly.
  store->Modified = true;
  inner::CloseStore(&store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  inner::OpenStore(&store, "R", false, false, false, false);
  ASSERT_TRUE(engine::EngineOk) << Status();
  const Bytes files[3] = {ReadFileBytes("R._DA"), ReadFileBytes("R._IX"), ReadFileBytes("R._IX")};
  for (int key = 0; key < 3; ++key) {
    SCOPED_TRACE("descriptor " + std::to_string(key));
    const Model& m = models[key];
    const engine::KeyDescriptor& d = *store->Keys[key];
    EXPECT_EQ(d.UsedCount, m.highest);
    EXPECT_EQ(d.FreeCount, static_cast<int32_t>(m.free.size()));
    std::vector<int32_t> chain;
    // The size bound ends a walk round a looped chain: it stops one slot past the model's count,
    // and the comparison below then fails.
    for (int32_t at = d.FreeHead; at != -1 && chain.size() <= m.free.size();) {
      chain.push_back(at);
      uint32_t offset = 0;
      ASSERT_TRUE(inner::SlotOffset(store, key, at, 4, &offset));
      at = Get32(files[key], offset);
    }
    EXPECT_EQ(chain, std::vector<int32_t>(m.free.rbegin(), m.free.rend()));
  }
  for (int32_t live : models[0].used) {
    Bytes record(28);
    inner::ReadRecord(store, live, record.data());
    ASSERT_TRUE(engine::EngineOk) << Status();
    EXPECT_EQ(Get32(record, 0), 0) << "record " << live;
    // Each record was filled with its own number cut to 8 bits, so slot 300 would hold 44; a live
    // record overwritten by another slot's data would show here.
    EXPECT_EQ(record[27], static_cast<uint8_t>(live));
  }
  inner::CloseStore(&store);
  ExpectNothingHeld();
}

}  // namespace
}  // namespace store_test
