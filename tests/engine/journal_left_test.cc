// Journals left beside a store by an interrupted run, written out byte by
// byte from the journal format, and what every open makes of them: header
// records of the data file and of a key (with and without a chain link),
// page records of several item counts and key lengths, records cut short at
// the end, end records, the clean end-record form of B + 3 bytes, unknown
// tags, empty journals. The store files are written by hand as well, so
// that every byte the roll-back writes, and every byte it must leave, can
// be checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/record_store.h"
#include "engine/status.h"
#include "engine/stores.h"
#include "platform/dos_calls.h"
#include "tests/engine/btree_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using btree_test::ReadFileBytes;
using btree_test::WriteFileBytes;
using btree_test::Slice;
using test_support::Concat;
using engine::EngineError;
using engine::EngineOk;
using engine::RecordStore;

Bytes Fill(size_t n, uint8_t b) { return Bytes(n, b); }
Bytes Zeros(size_t n) { return Bytes(n, 0); }

void Patch(Bytes& file, size_t at, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(at));
}

class LeftJournalTest : public btree_test::BtreeTest {
 protected:
  static RecordStore* OpenStore(const std::string& name, bool journal, bool readOnly = false) {
    RecordStore* store = nullptr;
    engine::OpenStore(&store, name, readOnly, false, journal, false);
    return store;
  }
  // Writes made to any file while `open` runs.
  template <typename F>
  static uint64_t WritesDuring(F open) {
    const uint64_t before = platform::Seam.writes;
    open();
    return platform::Seam.writes - before;
  }
};

// Store "H": records of 24 bytes, key 1 of length 3 (page size 750, unique),
// key 2 of length 40 (page size 3044, duplicates), row size 3794, key 2 at
// 750 in every row. Three records, three index rows after row 0; every
// page area is filled with a byte that names its row and key, so that what
// the replay leaves alone shows.
constexpr size_t kRow = 3794;
constexpr size_t kKey2 = 750;

Bytes HData() {
  return Concat({
      // data header: head -1, 0 free, 3 used, length 24, 2 keys, NotClosed 0
      {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 3, 0, 0, 0, 24, 0, 0, 0, 2, 0, 0, 0, 0},
      Zeros(3),
      {0, 0, 0, 0}, Fill(20, 0x11),  // record 1
      {0, 0, 0, 0}, Fill(20, 0x22),  // record 2
      {0, 0, 0, 0}, Fill(20, 0x33),  // record 3
  });
}

Bytes HIndex() {
  Bytes row0 = Concat({
      // key 1: head -1, 0 free, 3 used, 750, root 1, unique, 0, 5 entries
      {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 3, 0, 0, 0, 0xEE, 0x02, 0, 0, 1, 0, 0, 0, 0, 0, 5, 0, 0, 0},
      Zeros(750 - 26),
      // key 2: head -1, 0 free, 3 used, 3044, root 3, duplicates, 0, 9 entries
      {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 3, 0, 0, 0, 0xE4, 0x0B, 0, 0, 3, 0, 0, 0, 1, 0, 9, 0, 0, 0},
      Zeros(3044 - 26),
  });
  return Concat({row0,
              Fill(750, 0xA1), Fill(3044, 0xB1),
              Fill(750, 0xA2), Fill(3044, 0xB2),
              Fill(750, 0xA3), Fill(3044, 0xB3)});
}

// Page 3 of key 2 as it was: 2 items, leftmost child 2 (its high half in
// the record's third field is not used when replaying).
const Bytes kKey2Items = Concat({
    {0x01, 0x01, 0, 0}, {0, 0, 0, 0}, {'K', 'A', 0}, Fill(38, 0xEE),  // ref 257, key "KA"
    {0x02, 0x02, 0, 0}, {0, 0, 0, 0}, {'K', 'B', 0}, Zeros(38),       // ref 514, key "KB"
});
const Bytes kKey2PageRecord = Concat({
    {0x02, 0x00},              // 2 items
    {0x02, 0x00},              // key 2
    {0xEF, 0xBE},              // high half of the leftmost child: not used
    kKey2Items,
    {0x03, 0, 0, 0},           // page 3
    {0x02, 0, 0, 0},           // leftmost child 2
});

// Page 1 of key 1 as it was: 3 items of 12 bytes.
const Bytes kKey1Items = Concat({
    {0x07, 0, 0, 0}, {0, 0, 0, 0}, {'a', 'b', 'c', 0},
    {0x08, 0, 0, 0}, {0, 0, 0, 0}, {'a', 'c', 0, 'z'},  // a byte after the zero
    {0x09, 0, 0, 0}, {0, 0, 0, 0}, {'b', 0, 0, 0},
});
const Bytes kKey1PageRecord = Concat({
    {0x03, 0x00}, {0x01, 0x00}, {0x00, 0x00}, kKey1Items, {0x01, 0, 0, 0}, {0, 0, 0, 0},
});

// Key 2's header before: page 2 on the chain (it held -1): head 2, 1 free,
// 3 used, 3044, root 3, duplicates, 8 entries.
const Bytes kKey2Image = {0x02, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0xE4, 0x0B, 0, 0,
                          3,    0, 0, 0, 1, 0, 8, 0, 0, 0};
const Bytes kKey2HeaderRecord = Concat({{0xE8, 0x03, 0x02, 0x00}, kKey2Image, {0xFF, 0xFF, 0xFF, 0xFF}});

// The data header before: record 2 on the chain (it held -1).
const Bytes kDataImage = {0x02, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 24, 0, 0, 0,
                          2,    0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kDataHeaderRecord = Concat({{0xE8, 0x03, 0x00, 0x00}, kDataImage, {0xFF, 0xFF, 0xFF, 0xFF}});

// A header record of key 1 cut short after 20 bytes of its image.
const Bytes kCutKey1Record = Concat({{0xE8, 0x03, 0x01, 0x00}, Fill(20, 0x44)});

// The whole journal an interrupted operation left: marker (any value),
// two page records, a key header and a data header record, a record cut
// short. Every open rolls it back the same way; journal mode decides
// whether the journal file stays (1 byte) or goes.
TEST_F(LeftJournalTest, EveryRecordKindIsWrittenBackToItsPlace) {
  Bytes data = HData();
  Bytes index = HIndex();
  // Data header as replayed (NotClosed 0) and record 2's link.
  Patch(data, 0, {0x02, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 24, 0, 0, 0, 2, 0, 0, 0, 0});
  Patch(data, 2 * 24, {0xFF, 0xFF, 0xFF, 0xFF});
  // Key 2's header and page 2's link; key 1's header stays.
  Patch(index, kKey2, kKey2Image);
  Patch(index, 2 * kRow + kKey2, {0xFF, 0xFF, 0xFF, 0xFF});
  // Pages as far as their items reach; the bytes behind them stay.
  Patch(index, 3 * kRow + kKey2, Concat({{0x02, 0x00, 0x02, 0x00, 0x00, 0x00}, kKey2Items}));
  Patch(index, 1 * kRow, Concat({{0x03, 0x00, 0x00, 0x00, 0x00, 0x00}, kKey1Items}));

  for (bool journalMode : {false, true}) {
    SCOPED_TRACE(journalMode ? "journal mode on" : "journal mode off");
    WriteFileBytes("H._DA", HData());
    WriteFileBytes("H._IX", HIndex());
    WriteFileBytes("H._DI", Concat({{0x5A}, kKey2PageRecord, kKey1PageRecord, kKey2HeaderRecord,
                            kDataHeaderRecord, kCutKey1Record}));
    RecordStore* store = OpenStore("H", journalMode);
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_EQ(ReadFileBytes("H._DA"), data);
    EXPECT_EQ(ReadFileBytes("H._IX"), index);
    EXPECT_EQ(std::filesystem::exists("H._DI"), journalMode);
    if (journalMode) {
      EXPECT_EQ(ReadFileBytes("H._DI").size(), 1u);
    }

    // The descriptors hold the images.
    EXPECT_EQ(store->Keys[0]->FreeHead, 2);
    EXPECT_EQ(store->Keys[0]->FreeCount, 1);
    EXPECT_EQ(engine::RecordCount(store), 2);
    EXPECT_EQ(store->Keys[2]->FreeHead, 2);
    EXPECT_EQ(store->Keys[2]->RootPage, 3);
    EXPECT_EQ(store->Keys[2]->EntryCount, 8);
    EXPECT_EQ(store->Keys[1]->EntryCount, 5);
    Close(&store);
    EXPECT_EQ(ReadFileBytes("H._DA"), data);
    EXPECT_EQ(ReadFileBytes("H._IX"), index);
  }
}

// A header image that counts more than the store holds cannot be a
// before-image: pages in rows the index file does not have (later page
// allocations would zero-fill rows over pages), or data slots reaching past
// 4 GiB. The open refuses it with 10180 and writes nothing.
TEST_F(LeftJournalTest, ImagesBeyondTheStoreAreRefused) {
  struct Case {
    const char* what;
    Bytes record;
  };
  const std::vector<Case> cases = {
      {"key 1 using page 4 of 3 rows",
       {0xE8, 0x03, 0x01, 0x00,
        0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 4, 0, 0, 0, 0xEE, 0x02, 0, 0, 1, 0, 0, 0, 0, 0, 5, 0, 0, 0,
        0xFE, 0xFF, 0xFF, 0xFF}},
      {"data slots 0..178956970 of 24 bytes",
       {0xE8, 0x03, 0x00, 0x00,
        0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0x0A, 24, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0xFE, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes("H._DA", HData());
    WriteFileBytes("H._IX", HIndex());
    const Bytes journal = Concat({{0x00}, c.record});
    WriteFileBytes("H._DI", journal);
    RecordStore* store = OpenStore("H", false);
    EXPECT_EQ(EngineError, engine::kJournalReplay);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(ReadFileBytes("H._DA"), HData());
    EXPECT_EQ(ReadFileBytes("H._IX"), HIndex());
    EXPECT_EQ(ReadFileBytes("H._DI"), journal);
  }
}

// Store "M": records of 21 bytes, one key of length L (page size
// 62 * L + 564), pages 1 and 2 used; the page areas filled with 0xC1, 0xC2.
Bytes MData() {
  return {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 21, 0, 0, 0, 1, 0, 0, 0, 0};
}
Bytes MIndex(int keyLength) {
  const size_t page = 62 * static_cast<size_t>(keyLength) + 564;
  return Concat({{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 2, 0, 0, 0,
               static_cast<uint8_t>(page & 0xFF), static_cast<uint8_t>(page >> 8), 0, 0,
               2, 0, 0, 0, 0, 0, 62, 0, 0, 0},
              Zeros(page - 26), Fill(page, 0xC1), Fill(page, 0xC2)});
}

// n packed items of L + 9 bytes: ref 100 + i, child 0x50 + i, the key's L
// characters filled up to the last one, then the zero byte.
Bytes PackedItems(int keyLength, int n) {
  Bytes items;
  for (int i = 0; i < n; ++i) {
    items.insert(items.end(), {static_cast<uint8_t>(100 + i), 0, 0, 0,
                               static_cast<uint8_t>(0x50 + i), 0, 0, 0});
    items.insert(items.end(), static_cast<size_t>(keyLength), static_cast<uint8_t>('A' + i % 26));
    items.push_back(0);
  }
  return items;
}

// A page record of n items for page 2 of key 1, leftmost child 1, is
// written back as the page's count, leftmost child and packed items, and
// nothing behind them, for the smallest and largest item counts and key
// lengths.
TEST_F(LeftJournalTest, PageRecordsOfSeveralSizes) {
  struct Case {
    int keyLength;
    int n;
    size_t recordSize;  // n * (L + 9) + 14
  };
  const std::vector<Case> cases = {
      {1, 1, 24}, {1, 62, 634}, {17, 31, 820}, {40, 1, 63}, {40, 62, 3052},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "L " << c.keyLength << ", " << c.n << " items");
    const Bytes items = PackedItems(c.keyLength, c.n);
    const Bytes record = Concat({{static_cast<uint8_t>(c.n), 0x00, 0x01, 0x00, 0x00, 0x00}, items,
                              {0x02, 0, 0, 0}, {0x01, 0, 0, 0}});
    ASSERT_EQ(record.size(), c.recordSize);
    WriteFileBytes("M._DA", MData());
    WriteFileBytes("M._IX", MIndex(c.keyLength));
    WriteFileBytes("M._DI", Concat({{0x00}, record}));
    RecordStore* store = OpenStore("M", false);
    ASSERT_TRUE(EngineOk) << EngineError;
    Bytes index = MIndex(c.keyLength);
    const size_t page = 62 * static_cast<size_t>(c.keyLength) + 564;
    Patch(index, 2 * page, Concat({{static_cast<uint8_t>(c.n), 0, 0x01, 0, 0, 0}, items}));
    EXPECT_EQ(ReadFileBytes("M._IX"), index);
    EXPECT_EQ(ReadFileBytes("M._DA"), MData());
    EXPECT_FALSE(std::filesystem::exists("M._DI"));
    Close(&store);
  }
}

// The largest page record (62 items of a 40-character key, 3052 bytes) cut
// short anywhere is ignored: nothing is written from it.
TEST_F(LeftJournalTest, LargestPageRecordCutShort) {
  const Bytes record = Concat({{62, 0x00, 0x01, 0x00, 0x00, 0x00}, PackedItems(40, 62),
                            {0x02, 0, 0, 0}, {0x01, 0, 0, 0}});
  ASSERT_EQ(record.size(), 3052u);
  for (size_t keep : {size_t{3051}, size_t{3044}, size_t{1000}, size_t{4}, size_t{2}}) {
    SCOPED_TRACE(keep);
    WriteFileBytes("M._DA", MData());
    WriteFileBytes("M._IX", MIndex(40));
    WriteFileBytes("M._DI", Concat({{0x00}, Slice(record, 0, keep)}));
    RecordStore* store = OpenStore("M", false);
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_EQ(ReadFileBytes("M._IX"), MIndex(40));
    EXPECT_EQ(ReadFileBytes("M._DA"), MData());
    EXPECT_FALSE(std::filesystem::exists("M._DI"));
    Close(&store);
  }
}

// An end record stops the replay: the page record before it is written
// back, the records after it are not; the journal goes (journal mode off).
TEST_F(LeftJournalTest, EndRecordAfterAPageRecord) {
  WriteFileBytes("H._DA", HData());
  WriteFileBytes("H._IX", HIndex());
  WriteFileBytes("H._DI", Concat({{0x00}, kKey1PageRecord, {0xD0, 0x07}, kKey2PageRecord,
                          kDataHeaderRecord}));
  RecordStore* store = OpenStore("H", false);
  ASSERT_TRUE(EngineOk) << EngineError;
  Bytes index = HIndex();
  Patch(index, 1 * kRow, Concat({{0x03, 0x00, 0x00, 0x00, 0x00, 0x00}, kKey1Items}));
  EXPECT_EQ(ReadFileBytes("H._IX"), index);
  EXPECT_EQ(ReadFileBytes("H._DA"), HData());
  EXPECT_FALSE(std::filesystem::exists("H._DI"));
  Close(&store);
}

// The clean end-record form: B + 3 bytes with B = (KeyCount + 1) div 8 + 1
// and the end tag at offset 1. Such a journal is clean: the open writes
// nothing and, outside journal mode, deletes it. A journal of another
// length that starts with the end tag is unfinished and is rolled back
// (the replay stops at once; the data header is written again), and one of
// B + 3 bytes with another first tag is rolled back too.
TEST_F(LeftJournalTest, CleanEndRecordForm) {
  struct Case {
    int keys;
    Bytes journal;
    bool clean;
    int16_t code;
  };
  const std::vector<Case> cases = {
      {0, {0x00, 0xD0, 0x07, 0x00}, true, 0},                 // B = 1
      {6, {0x00, 0xD0, 0x07, 0x00}, true, 0},                 // B = 7 div 8 + 1 = 1
      {7, {0x00, 0xD0, 0x07, 0x00}, false, 0},                // B = 2: 4 bytes unfinished
      {7, {0x00, 0xD0, 0x07, 0x00, 0x00}, true, 0},           // B = 2
      {14, {0x00, 0xD0, 0x07, 0x00, 0x00}, true, 0},          // B = 15 div 8 + 1 = 2
      {15, {0x00, 0xD0, 0x07, 0x00, 0x00}, false, 0},         // B = 3
      {15, {0x00, 0xD0, 0x07, 0x00, 0x00, 0x00}, true, 0},    // B = 3
      {0, {0x00, 0xD0, 0x07}, false, 0},                      // B + 2 bytes
      {0, {0x00, 0xD0, 0x07, 0x00, 0x00}, false, 0},          // B + 4 bytes
      {0, {0x00, 0xE8, 0x03, 0x00}, false, 0},                // header record cut short
      {0, {0x00, 0x3F, 0x00, 0x00}, false, engine::kJournalReplay},  // tag 63
      {0, {0x00, 0x3F, 0x00}, false, engine::kJournalReplay},        // tag 63
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.keys << " keys, " << c.journal.size() << " bytes");
    std::filesystem::remove("S._DI");
    engine::KeySpecs specs = {};
    for (int k = 0; k < c.keys; ++k) specs[k] = engine::KeySpec{1, 0};
    engine::CreateStore("S", 24, static_cast<uint16_t>(c.keys), specs);
    ASSERT_TRUE(EngineOk) << EngineError;
    const Bytes data = ReadFileBytes("S._DA");
    WriteFileBytes("S._DI", c.journal);

    RecordStore* store = nullptr;
    const uint64_t writes = WritesDuring([&] { store = OpenStore("S", false); });
    EXPECT_EQ(EngineError, c.code);
    EXPECT_EQ(writes == 0, c.clean) << writes << " writes";
    EXPECT_EQ(ReadFileBytes("S._DA"), data);
    if (c.code == 0) {
      EXPECT_FALSE(std::filesystem::exists("S._DI"));
      Close(&store);
    } else {
      // Refused: nothing is open, and the journal stays for a later try.
      EXPECT_EQ(store, nullptr);
      EXPECT_EQ(Slice(ReadFileBytes("S._DI"), 1, 8), Slice(c.journal, 1, 8));
      EXPECT_EQ(engine::inner::FirstStore(), nullptr);
    }
  }
}

// A clean end-record journal opened read-only fails with 10440 like any
// journal of more than 1 byte, and nothing is written; a journal of 0
// bytes is rolled back (there is nothing to replay) and goes, but refuses a
// read-only open.
TEST_F(LeftJournalTest, ReadOnlyAndEmptyJournals) {
  engine::KeySpecs specs = {};
  specs[0] = engine::KeySpec{4, 1};
  engine::CreateStore("S", 24, 1, specs);
  ASSERT_TRUE(EngineOk) << EngineError;
  const Bytes data = ReadFileBytes("S._DA");
  const Bytes index = ReadFileBytes("S._IX");
  for (const Bytes& journal : {Bytes{0x00, 0xD0, 0x07, 0x00}, Bytes{}}) {
    SCOPED_TRACE(journal.size());
    WriteFileBytes("S._DI", journal);
    RecordStore* store = nullptr;
    const uint64_t writes = WritesDuring([&] { store = OpenStore("S", false, true); });
    EXPECT_EQ(EngineError, engine::kReadOnlyJournal);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(writes, 0u);
    EXPECT_EQ(ReadFileBytes("S._DI"), journal);

    store = OpenStore("S", false);
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_FALSE(std::filesystem::exists("S._DI"));
    Close(&store);
    EXPECT_EQ(ReadFileBytes("S._DA"), data);
    EXPECT_EQ(ReadFileBytes("S._IX"), index);
  }
}

}  // namespace
