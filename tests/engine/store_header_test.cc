// The data header, the key headers of index row 0 and the header image,
// checked against bytes written out by hand from the file layouts; and the
// descriptors' heap use.
#include <gtest/gtest.h>

#include "engine/stores.h"
#include "tests/engine/store_fixture.h"

namespace store_test {
namespace {

using engine::KeyDescriptor;
using engine::RecordStore;
namespace inner = engine::inner;

using HeaderTest = StoreTest;

// A record length of 30 makes slot 0, and so the whole file, 30 bytes long: 21 header bytes
// followed by nine zeros. Comparing the complete file also shows that no record slots are laid out
// in advance.
TEST_F(HeaderTest, StoreWithoutKeysIsOneHeaderSlot) {
  inner::CreateStore("CUSTDB", 30, 0, nullptr);
  ASSERT_TRUE(engine::EngineOk) << Status();
  const Bytes expected = {
      0xFF, 0xFF, 0xFF, 0xFF,  // FreeHead -1
      0x00, 0x00, 0x00, 0x00,  // FreeCount
      0x00, 0x00, 0x00, 0x00,  // UsedCount
      0x1E, 0x00, 0x00, 0x00,  // record length 30
      0x00, 0x00, 0x00, 0x00,  // KeyCount 0
      0x00,                    // NotClosed
      0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ReadFileBytes("CUSTDB._DA"), expected);
  // Listing the directory, instead of asking for one file name, proves that a store without keys
  // gets no index file and that nothing else is left beside the data file.
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"CUSTDB._DA"});
  ExpectNothingHeld();
}

// Row 0 of the index holds one page per key, end to end in key order. A page takes 62 * length +
// 564 bytes: 1184 for length 10 and 3044 for length 40. The second key header therefore starts at
// byte 1184, and the row ends at 4228.
TEST_F(HeaderTest, KeysOfLengthTenAndFortyLayRowZero) {
  inner::CreateStore("ST", 21, 2, Specs({{10, 1}, {40, 0}}));
  ASSERT_TRUE(engine::EngineOk) << Status();
  // Record length 21 is exactly the header size, so the data file ends with the NotClosed byte and
  // has no padding to compare.
  const Bytes data = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,
                      0x15, 0, 0, 0, 0x02, 0, 0, 0, 0x00};
  EXPECT_EQ(ReadFileBytes("ST._DA"), data);

  // Starting from zeros makes the comparison cover the rest of both pages too: after its 26 header
  // bytes each page must be zero.
  Bytes index(1184 + 3044, 0);
  const Bytes key1 = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,
                      0xA0, 0x04, 0, 0,  // page size 1184
                      0, 0, 0, 0,        // RootPage
                      0x01, 0x00,        // duplicates, reserved
                      0, 0, 0, 0};       // EntryCount
  const Bytes key2 = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,
                      0xE4, 0x0B, 0, 0,  // page size 3044
                      0, 0, 0, 0, 0x00, 0x00, 0, 0, 0, 0};
  std::copy(key1.begin(), key1.end(), index.begin());
  std::copy(key2.begin(), key2.end(), index.begin() + 1184);
  EXPECT_EQ(ReadFileBytes("ST._IX"), index);
  ExpectNothingHeld();
}

TEST_F(HeaderTest, OneKeyOfLengthOneHasPageSize626) {
  inner::CreateStore("ONE", 40, 1, Specs({{1, 0}}));
  ASSERT_TRUE(engine::EngineOk) << Status();
  const Bytes index = ReadFileBytes("ONE._IX");
  // This has to stop the test on a wrong size, because the slice below would run past the end of a
  // shorter buffer. The expected bytes are 62 * 1 + 564 = 626 = 0x272, low byte first.
  ASSERT_EQ(index.size(), 626u);
  EXPECT_EQ(Bytes(index.begin() + 12, index.begin() + 16), (Bytes{0x72, 0x02, 0x00, 0x00}));

  // The key header stores no key length, so the open has to get it back from the page size: (626 -
  // 564) / 62 = 1.
  engine::RecordStore* store = nullptr;
  inner::OpenStore(&store, "ONE", false, false, false, false);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(store->RowSize, 626u);
  EXPECT_EQ(store->Keys[1]->KeyBase, 0u);
  EXPECT_EQ(store->Keys[1]->KeyLength, 1);
  inner::CloseStore(&store);
  EXPECT_TRUE(engine::EngineOk) << Status();
}

TEST_F(HeaderTest, HundredKeysAreStoredAsThirtyTwoBitsAndReadFromByteSixteen) {
  std::vector<engine::KeySpec> keys(100, engine::KeySpec{1, 0});
  inner::CreateStore("MANY", 21, 100, Specs(keys));
  ASSERT_TRUE(engine::EngineOk) << Status();
  Bytes data = ReadFileBytes("MANY._DA");
  EXPECT_EQ(Bytes(data.begin() + 16, data.begin() + 20), (Bytes{100, 0, 0, 0}));

  // Only byte 16 counts: higher bytes of the field are not read back.
  data[17] = 0x5A;
  // Together with byte 17 this would turn the field into 0x01005A64 for a reader that took all 32
  // bits, so a KeyCount of 100 after the open can come from byte 16 alone.
  data[19] = 0x01;
  WriteFileBytes("MANY._DA", data);
  engine::RecordStore* store = nullptr;
  inner::OpenStore(&store, "MANY", false, false, false, false);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(store->KeyCount, 100);
  EXPECT_EQ(store->RowSize, 62600u);
  // Keys is indexed from 1 for the keys, with 0 for the data file, so Keys[100] is the last key.
  // It follows 99 pages of 626 bytes and starts at 61974 in a row of 62600.
  EXPECT_EQ(store->Keys[100]->KeyBase, 99u * 626u);
  inner::CloseStore(&store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  // The close writes the field whole again.
  const Bytes closed = ReadFileBytes("MANY._DA");
  // The fifth byte compared is NotClosed at offset 20, which a normal close must leave at 0.
  EXPECT_EQ(Bytes(closed.begin() + 16, closed.begin() + 21), (Bytes{100, 0, 0, 0, 0}));
}

// A store built in memory with the descriptors from AllocateKeys.
RecordStore* HandStore(int keys) {
  RecordStore* store = platform::HeapNew<RecordStore>();
  inner::AllocateKeys(store, keys);
  EXPECT_TRUE(engine::EngineOk);
  // DropHandStore passes this count to FreeKeys, so it must match the number of descriptors
  // allocated. A test that changes KeyCount has to have it back at that number before it drops the
  // store.
  store->KeyCount = static_cast<uint8_t>(keys);
  return store;
}

void DropHandStore(RecordStore* store) {
  // The descriptors go first because they are reached through the store, which is released last.
  inner::FreeKeys(store, store->KeyCount);
  platform::HeapDelete(store);
}

TEST_F(HeaderTest, HeaderImagesOfDataFileAndKey) {
  RecordStore* store = HandStore(4);
  KeyDescriptor* d = store->Keys[0];
  d->FreeHead = 7;
  d->FreeCount = 2;
  d->UsedCount = 9;
  d->SlotSize = 297;
  d->RootPage = 55;  // not part of the data header
  d->EntryCount = 66;
  // The array starts uninitialised, so the zeros expected after the 21 bytes of the data header
  // have to be written by MakeHeaderImage as well.
  uint8_t image[26];
  inner::MakeHeaderImage(store, 0, image);
  EXPECT_EQ(Bytes(image, image + 26),
            (Bytes{0x07, 0, 0, 0, 0x02, 0, 0, 0, 0x09, 0, 0, 0, 0x29, 0x01, 0, 0,
                   0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  KeyDescriptor* k = store->Keys[3];
  k->FreeHead = -1;
  k->FreeCount = 0;
  // Four different bytes expose a wrong byte order or offset: 0x01020304 must appear as 04 03 02
  // 01. EntryCount below does the same for the field at offset 22, behind the duplicates byte and
  // a reserved zero.
  k->UsedCount = 0x01020304;
  k->SlotSize = 1184;
  k->RootPage = 5;
  k->AllowDuplicates = true;
  k->EntryCount = 0x11223344;
  inner::MakeHeaderImage(store, 3, image);
  EXPECT_EQ(Bytes(image, image + 26),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0xA0, 0x04,
                   0, 0, 0x05, 0, 0, 0, 0x01, 0x00, 0x44, 0x33, 0x22, 0x11}));
  DropHandStore(store);
  ExpectNothingHeld();
}

TEST_F(HeaderTest, WriteHeaderTouchesOnlyTheHeaderBytes) {
  RecordStore* store = HandStore(2);
  store->Keys[0]->FreeHead = 3;
  store->Keys[0]->FreeCount = 1;
  store->Keys[0]->UsedCount = 4;
  store->Keys[0]->SlotSize = 30;
  // KeyBase decides where in row 0 the header of key 2 goes. FreeHead is not set here, so the -1
  // expected below is the value a new descriptor starts with.
  store->Keys[2]->KeyBase = 1184;
  store->Keys[2]->SlotSize = 3044;
  store->Keys[2]->UsedCount = 2;
  store->Keys[2]->RootPage = 2;
  store->Keys[2]->EntryCount = 9;
  // The 0xAA filling marks the bytes that must survive. Only 21 of these 60 may change, and later
  // only 26 in the index file, starting at 1184.
  WriteFileBytes("W._DA", Bytes(60, 0xAA));
  WriteFileBytes("W._IX", Bytes(1184 + 3044, 0xAA));
  store->DataFile = engine::MakeDosFile("W._DA");
  store->IndexFile = engine::MakeDosFile("W._IX");
  engine::DosOpen(store->DataFile, false, false);
  engine::DosOpen(store->IndexFile, false, false);

  // The last argument ends up in the NotClosed byte, the final 1 of the expected header. The 2
  // before it is KeyCount, taken from the store and not from the descriptor.
  inner::WriteHeader(store, 0, 1);
  ASSERT_TRUE(engine::EngineOk) << Status();
  Bytes data(60, 0xAA);
  const Bytes header = {3, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 30, 0, 0, 0, 2, 0, 0, 0, 1};
  std::copy(header.begin(), header.end(), data.begin());
  EXPECT_EQ(ReadFileBytes("W._DA"), data);

  inner::WriteHeader(store, 2, 0);
  ASSERT_TRUE(engine::EngineOk) << Status();
  Bytes index(1184 + 3044, 0xAA);
  const Bytes key = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 2, 0, 0, 0, 0xE4, 0x0B, 0, 0,
                     2, 0, 0, 0, 0, 0, 9, 0, 0, 0};
  std::copy(key.begin(), key.end(), index.begin() + 1184);
  EXPECT_EQ(ReadFileBytes("W._IX"), index);

  // The file variables are members of the store, so both files are closed before the store is
  // released.
  engine::DosClose(store->DataFile);
  engine::DosClose(store->IndexFile);
  DropHandStore(store);
}

TEST_F(HeaderTest, ReadHeaderCopiesTheFieldsAndLeavesThemOnAShortFile) {
  RecordStore* store = HandStore(1);
  DataFixture fx;
  fx.freeHead = 2;
  fx.freeCount = 1;
  fx.usedCount = 3;
  fx.recordLength = 40;
  fx.keyCount = 1;
  fx.notClosed = 1;
  WriteFileBytes("R._DA", fx.Build());
  KeyFixture key;
  key.keyLength = 10;
  key.usedCount = 6;
  key.freeHead = 4;
  key.freeCount = 2;
  key.rootPage = 5;
  key.duplicates = 1;
  key.entryCount = 77;
  WriteFileBytes("R._IX", BuildIndex({key}, 1));
  store->DataFile = engine::MakeDosFile("R._DA");
  store->IndexFile = engine::MakeDosFile("R._IX");
  engine::DosOpen(store->DataFile, false, true);
  engine::DosOpen(store->IndexFile, false, true);

  // Clearing the count set by HandStore makes sure that the 1 checked below was read from the
  // file.
  store->KeyCount = 0;
  EXPECT_EQ(inner::ReadHeader(store, 0), 1);
  ASSERT_TRUE(engine::EngineOk) << Status();
  const KeyDescriptor* d = store->Keys[0];
  EXPECT_EQ(d->FreeHead, 2);
  EXPECT_EQ(d->FreeCount, 1);
  EXPECT_EQ(d->UsedCount, 3);
  EXPECT_EQ(d->SlotSize, 40u);
  EXPECT_EQ(store->KeyCount, 1);

  inner::ReadHeader(store, 1);
  ASSERT_TRUE(engine::EngineOk) << Status();
  const KeyDescriptor* k = store->Keys[1];
  EXPECT_EQ(k->FreeHead, 4);
  EXPECT_EQ(k->FreeCount, 2);
  EXPECT_EQ(k->UsedCount, 6);
  EXPECT_EQ(k->SlotSize, 1184u);
  EXPECT_EQ(k->RootPage, 5);
  EXPECT_TRUE(k->AllowDuplicates);
  EXPECT_EQ(k->EntryCount, 77);

  // A data file shorter than its header: 10070, descriptor unchanged.
  engine::DosClose(store->DataFile);
  // Twenty bytes are one short of the header. A reader that copied fields before checking the
  // length would leave 0x11111111 in FreeHead and UsedCount, where the checks below still expect 2
  // and 3.
  WriteFileBytes("R._DA", Bytes(20, 0x11));
  engine::DosOpen(store->DataFile, false, true);
  inner::ReadHeader(store, 0);
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, engine::kShortRead);
  EXPECT_EQ(d->FreeHead, 2);
  EXPECT_EQ(d->UsedCount, 3);
  EXPECT_EQ(store->KeyCount, 1);

  engine::DosClose(store->DataFile);
  engine::DosClose(store->IndexFile);
  DropHandStore(store);
}

// AllocateKeys tests the largest free block before the array and before
// each descriptor; whatever point it stops at, nothing stays allocated.
TEST_F(HeaderTest, AllocateKeysGivesEverythingBackWhenAnyDescriptorDoesNotFit) {
  const int n = 3;
  // There is one pointer and one descriptor more than there are keys, for the data file at index
  // 0. Every allocation is rounded up separately, so the rounding stays inside the product and is
  // not applied to the total.
  const uint32_t need = platform::HeapRound((n + 1) * sizeof(KeyDescriptor*)) +
                        (n + 1) * platform::HeapRound(sizeof(KeyDescriptor));
  // Stepping by one granule lands exactly on need, a sum of rounded sizes, so the last pass is the
  // one that succeeds and uses up the heap.
  for (uint32_t budget = 0; budget <= need; budget += platform::kHeapGranule) {
    SCOPED_TRACE("heap " + std::to_string(budget));
    platform::HeapReset(budget);
    // The store lives on the stack so that it takes nothing from the budget, which is counted for
    // the pointer array and the descriptors alone.
    RecordStore store;
    inner::AllocateKeys(&store, n);
    if (budget < need) {
      EXPECT_FALSE(engine::EngineOk);
      EXPECT_EQ(engine::EngineError, engine::kNoMemoryForKeys);
      EXPECT_EQ(store.Keys, nullptr);
      EXPECT_EQ(platform::MemAvail(), budget);
    } else {
      ASSERT_TRUE(engine::EngineOk) << Status();
      EXPECT_EQ(platform::MemAvail(), 0u);
      inner::FreeKeys(&store, n);
      EXPECT_EQ(platform::MemAvail(), budget);
    }
  }
}

}  // namespace
}  // namespace store_test
