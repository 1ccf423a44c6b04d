// The journal file: what an operation in journal mode appends, the roll-back
// of a failed operation, and the roll-back at open of a journal left beside
// a store (header and page records replayed, links put back, records cut
// short at the end ignored, end records, damaged records refused, read-only
// opens).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/journal.h"
#include "engine/page_pool.h"
#include "platform/dos_calls.h"
#include "tests/engine/journal_support.h"

namespace journal_test {
namespace {

using btree_test::DiskItem;
using btree_test::DiskKeyHeader;
using btree_test::DiskPage;
using btree_test::ReadFileBytes;
using btree_test::WriteFileBytes;
using btree_test::Num;
using btree_test::Slice;
using engine::EngineError;
using engine::EngineOk;
using engine::RecordStore;
using engine::RecRef;
using Fault = platform::IoSeam::Fault;

constexpr int kL = 5;
constexpr int32_t kRecord = 32;

// The data header as written: the first 20 bytes of the image, NotClosed 0.
Bytes DataHeader(int32_t freeHead, int32_t freeCount, int32_t usedCount, int32_t keys) {
  Bytes b = DataImage(freeHead, freeCount, usedCount, kRecord, keys);
  b.resize(21);
  b[20] = 0;
  return b;
}

// Every file of the test's directory goes, for the next case of a table.
void ClearDirectory() {
  for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
}

Bytes Journal(const std::vector<Bytes>& records) {
  Bytes b = {0x00};
  for (const Bytes& r : records) AppendBytes(b, r);
  return b;
}

class RecoveryTest : public JournalTest {
 protected:
  // Store "J": one key of length 5 (entries Num(10), Num(20), Num(30) in
  // page 1 when `entries`), three records of 0xA1, 0xA2, 0xA3; closed.
  void MakeStore(bool entries = true) {
    RecordStore* store = Make("J", {{kL, 0}});
    for (uint8_t fill : {0xA1, 0xA2, 0xA3}) AddRecord(store, fill);
    if (entries) InsertRange(store, 1, 10, 30, 10);
    Close(&store);
  }
  static Bytes RecordBytes(uint8_t fill) {
    Bytes r(kRecord, fill);
    Put32(r, 0, 0);
    return r;
  }
};

// An add in journal mode: at the moment the record is written the journal
// holds the data header's before-image, with link -2 when the slot came from
// the end of the file and with the slot's old link when it came from the
// free chain; afterwards the journal is its marker byte alone.
TEST_F(RecoveryTest, AddLogsTheDataHeaderAndItsTakenLink) {
  struct Case {
    const char* what;
    bool chain;
    Bytes journalAtWrite;
    RecRef ref;
    Bytes headerAfter;
  };
  const std::vector<Case> cases = {
      {"empty chain", false,
       {0x00,                                              // marker
        0xE8, 0x03, 0x00, 0x00,                            // tag 1000, data file
        0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x03, 0, 0, 0,  // head -1, 0 free, 3 used
        0x20, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // length 32, 1 key
        0xFE, 0xFF, 0xFF, 0xFF},                           // link -2
       4, DataHeader(-1, 0, 4, 1)},
      {"record 2 on the chain", true,
       {0x00, 0xE8, 0x03, 0x00, 0x00,
        0x02, 0, 0, 0, 0x01, 0, 0, 0, 0x03, 0, 0, 0,  // head 2, 1 free, 3 used
        0x20, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0xFF, 0xFF, 0xFF, 0xFF},  // slot 2 held -1
       2, DataHeader(-1, 0, 3, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeStore();
    if (c.chain) {
      RecordStore* plain = Open("J");
      engine::RemoveRecord(plain, 2);
      ASSERT_TRUE(EngineOk);
      Close(&plain);
    }
    RecordStore* store = OpenJournal("J", true);
    ASSERT_TRUE(EngineOk) << EngineError;
    static int16_t dataHandle;
    static Bytes seen;
    dataHandle = store->DataFile.handle;
    seen.clear();
    platform::Seam.onWrite = [](int16_t handle, uint16_t count) {
      if (handle == dataHandle && count == kRecord) seen = ReadFileBytes("J._DI");
    };
    Bytes record = RecordBytes(0xB4);
    RecRef ref = 0;
    engine::InsertRecord(store, &ref, record.data());
    platform::Seam.onWrite = nullptr;
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_EQ(ref, c.ref);
    EXPECT_EQ(seen, c.journalAtWrite);
    EXPECT_EQ(ReadFileBytes("J._DI"), Bytes{0x00});
    EXPECT_EQ(Slice(ReadFileBytes("J._DA"), 0, 21), c.headerAfter);
    Close(&store);
    ClearDirectory();
  }
}

// An add that takes record 3 from the chain 3 -> 2 and whose record write
// fails (or comes up short): the roll-back puts 2 back into slot 3's first
// bytes and the data header back, and the add reports 10001.
TEST_F(RecoveryTest, FailedRecordWriteFromTheChainIsRolledBack) {
  for (Fault fault : {Fault::kFail, Fault::kShort}) {
    SCOPED_TRACE(fault == Fault::kFail ? "failing write" : "short write");
    MakeStore();
    RecordStore* plain = Open("J");
    engine::RemoveRecord(plain, 2);
    engine::RemoveRecord(plain, 3);
    Close(&plain);

    RecordStore* store = OpenJournal("J", true);
    ASSERT_TRUE(EngineOk) << EngineError;
    Bytes record(kRecord, 0x00);  // a record of zeros: a short write clears the link
    RecRef ref = 0;
    platform::ArmWriteFault(1, fault);  // write 0 is the journal record
    engine::InsertRecord(store, &ref, record.data());
    platform::DisarmWriteFault();
    EXPECT_FALSE(EngineOk);
    EXPECT_EQ(EngineError, engine::kAddRecordRolledBack);

    const Bytes data = ReadFileBytes("J._DA");
    EXPECT_EQ(Slice(data, 0, 21), DataHeader(3, 2, 3, 1));
    EXPECT_EQ(Slice(data, 3 * kRecord, 4), (Bytes{0x02, 0, 0, 0}));
    EXPECT_EQ(Slice(data, 2 * kRecord, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(store->Keys[0]->FreeHead, 3);
    EXPECT_EQ(store->Keys[0]->FreeCount, 2);
    EXPECT_EQ(store->Keys[0]->UsedCount, 3);
    EXPECT_EQ(ReadFileBytes("J._DI"), Bytes{0x00});
    // The chain is whole: the next adds take 3, then 2.
    AddRecord(store, 0xC3);
    AddRecord(store, 0xC2);
    EXPECT_EQ(store->Keys[0]->FreeHead, -1);
    EXPECT_EQ(store->Keys[0]->UsedCount, 3);
    Close(&store);
    ClearDirectory();
  }
}

// A delete in journal mode logs, in one write, the record's first 4 bytes
// (a header image naming the record as the chain's head, with those bytes
// as its link) and then the data header's before-image.
TEST_F(RecoveryTest, DeleteLogsTheRecordsFirstBytesBeforeTheHeader) {
  MakeStore();
  RecordStore* store = OpenJournal("J", true);
  ASSERT_TRUE(EngineOk) << EngineError;
  static int16_t dataHandle;
  static Bytes seen;
  dataHandle = store->DataFile.handle;
  platform::Seam.onWrite = [](int16_t handle, uint16_t count) {
    if (handle == dataHandle && count == 4) seen = ReadFileBytes("J._DI");
  };
  engine::RemoveRecord(store, 3);
  platform::Seam.onWrite = nullptr;
  ASSERT_TRUE(EngineOk) << EngineError;
  const Bytes expected = {
      0x00,                                                // marker
      0xE8, 0x03, 0x00, 0x00,                              // tag 1000, data file
      0x03, 0, 0, 0, 0x01, 0, 0, 0, 0x03, 0, 0, 0,         // head 3, 1 free, 3 used
      0x20, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0x00, 0x00, 0x00, 0x00,                              // record 3 began with 0
      0xE8, 0x03, 0x00, 0x00,                              // tag 1000, data file
      0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x03, 0, 0, 0,   // before: head -1, 0 free
      0x20, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0xFE, 0xFF, 0xFF, 0xFF};                             // link -2
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(ReadFileBytes("J._DI"), Bytes{0x00});
  EXPECT_EQ(Slice(ReadFileBytes("J._DA"), 0, 21), DataHeader(3, 1, 3, 1));
  Close(&store);
}

// A delete that fails at any of its writes is rolled back with 10002: the
// record is back unchanged, first bytes included, and the chain is empty.
// A pair of records written only in part is cut back, so the roll-back
// never replays its first record alone.
TEST_F(RecoveryTest, FailedDeleteGivesTheRecordBack) {
  struct Case {
    const char* what;
    int64_t write;
    Fault fault;
  };
  const std::vector<Case> cases = {
      {"journal pair written in part", 0, Fault::kShort},
      {"journal pair refused", 0, Fault::kFail},
      {"link write into the record", 1, Fault::kFail},
      {"data header write", 2, Fault::kFail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeStore();
    const Bytes before = ReadFileBytes("J._DA");
    RecordStore* store = OpenJournal("J", true);
    ASSERT_TRUE(EngineOk) << EngineError;
    platform::ArmWriteFault(c.write, c.fault);
    engine::RemoveRecord(store, 3);
    platform::DisarmWriteFault();
    EXPECT_EQ(EngineError, engine::kDeleteRecordRolledBack);
    EXPECT_EQ(ReadFileBytes("J._DA"), before);
    EXPECT_EQ(store->Keys[0]->FreeHead, -1);
    EXPECT_EQ(store->Keys[0]->FreeCount, 0);
    EXPECT_EQ(ReadFileBytes("J._DI"), Bytes{0x00});
    Close(&store);
    ClearDirectory();
  }
}

// A journal holding a complete header record of the data file is replayed
// by the open: the header comes back from the image (and a link into the
// slot the image names), the journal is cut to 1 byte and then deleted
// (journal mode off) or kept (journal mode on).
TEST_F(RecoveryTest, OpenReplaysADataHeaderRecord) {
  struct Case {
    const char* what;
    bool journalMode;
    Bytes image;
    int32_t link;
    Bytes header;
    Bytes slot2;  // first 4 bytes of record 2 afterwards
  };
  const std::vector<Case> cases = {
      {"journal mode off, link -2", false, DataImage(-1, 0, 2, kRecord, 1), -2,
       {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x02, 0, 0, 0, 0x20, 0, 0, 0, 0x01, 0, 0, 0, 0},
       {0, 0, 0, 0}},
      {"journal mode on, link -1 into record 2", true, DataImage(2, 1, 3, kRecord, 1), -1,
       {0x02, 0, 0, 0, 0x01, 0, 0, 0, 0x03, 0, 0, 0, 0x20, 0, 0, 0, 0x01, 0, 0, 0, 0},
       {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeStore();
    WriteFileBytes("J._DI", Journal({HeaderRecord(0, c.image, c.link)}));
    RecordStore* store = OpenJournal("J", c.journalMode);
    ASSERT_TRUE(EngineOk) << EngineError;
    const Bytes data = ReadFileBytes("J._DA");
    EXPECT_EQ(Slice(data, 0, 21), c.header);
    EXPECT_EQ(Slice(data, 2 * kRecord, 4), c.slot2);
    EXPECT_EQ(Slice(data, 2 * kRecord + 4, kRecord - 4), Bytes(kRecord - 4, 0xA2));
    EXPECT_EQ(engine::RecordCount(store), 2);
    EXPECT_EQ(std::filesystem::exists("J._DI"), c.journalMode);
    if (c.journalMode) {
      EXPECT_EQ(ReadFileBytes("J._DI"), Bytes{0x00});
    }
    Close(&store);
    ClearDirectory();
  }
}

// A page image record is written back to its page and a key header record
// to row 0; the tree is whole again.
TEST_F(RecoveryTest, OpenReplaysAPageAndAKeyHeader) {
  MakeStore();
  const std::vector<DiskItem> items = {{1010, 0, Num(10)}, {1020, 0, Num(20)}};
  WriteFileBytes("J._DI", Journal({PageRecord(1, kL, 1, 0, items),
                              HeaderRecord(1, DiskKeyHeader(-1, 0, 1, kL, 1, false, 2), -2)}));
  RecordStore* store = OpenJournal("J", false);
  ASSERT_TRUE(EngineOk) << EngineError;
  const Bytes index = ReadFileBytes("J._IX");
  const uint32_t row = engine::PageSizeFor(kL);
  EXPECT_EQ(Slice(index, 0, 26), DiskKeyHeader(-1, 0, 1, kL, 1, false, 2));
  EXPECT_EQ(Slice(index, row, 6 + 2 * (kL + 9)), DiskPage(kL, 0, items));
  EXPECT_EQ(engine::CheckTree(store, 1), "");
  std::string error;
  EXPECT_EQ(engine::ListEntries(store, 1, &error),
            (std::vector<engine::TreeEntry>{{Num(10), 1010}, {Num(20), 1020}}));
  EXPECT_FALSE(std::filesystem::exists("J._DI"));
  Close(&store);
}

// The replay reads a page record into the least recently used buffer of the
// pool; when that buffer holds a dirty page of another store, the page is
// written back first.
TEST_F(RecoveryTest, ReplayThroughAFullPoolWritesTheDirtyPageFirst) {
  MakeStore();
  RecordStore* other = Make("A", std::vector<engine::KeySpec>(8, engine::KeySpec{kL, 0}));
  for (int k = 1; k <= 8; ++k) Insert(other, k, 1, Num(k));  // eight dirty roots
  const uint32_t otherRow = other->RowSize;
  EXPECT_EQ(Slice(ReadFileBytes("A._IX"), otherRow, 2), (Bytes{0, 0}));  // not yet written

  const std::vector<DiskItem> items = {{1030, 0, Num(30)}};
  WriteFileBytes("J._DI", Journal({PageRecord(1, kL, 1, 0, items)}));
  RecordStore* store = OpenJournal("J", false);
  ASSERT_TRUE(EngineOk) << EngineError;
  // Key 1's root of A was the least recently used page.
  EXPECT_EQ(Slice(ReadFileBytes("A._IX"), otherRow, 6 + kL + 9), DiskPage(kL, 0, {{1, 0, Num(1)}}));
  EXPECT_EQ(Slice(ReadFileBytes("J._IX"), engine::PageSizeFor(kL), 6 + kL + 9),
            DiskPage(kL, 0, items));
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(engine::CheckTree(other, k), "") << k;
  Close(&store);
  Close(&other);
}

// Replay stops at the end of the file; a record cut short there is ignored
// and the records before it stay replayed.
TEST_F(RecoveryTest, RecordCutShortAtTheEndIsIgnored) {
  const Bytes complete = HeaderRecord(0, DataImage(-1, 0, 2, kRecord, 1), -2);
  const Bytes later = HeaderRecord(0, DataImage(-1, 0, 1, kRecord, 1), -2);
  const Bytes page = PageRecord(1, kL, 1, 0, {{1010, 0, Num(10)}});
  struct Case {
    const char* what;
    Bytes tail;
  };
  const std::vector<Case> cases = {
      {"one byte of a tag", Slice(later, 0, 1)},
      {"a tag alone", Slice(later, 0, 2)},
      {"header record without its link", Slice(later, 0, 30)},
      {"header record one byte short", Slice(later, 0, 33)},
      {"page record with its key number only", Slice(page, 0, 4)},
      {"page record one byte short", Slice(page, 0, page.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeStore();
    const Bytes indexBefore = ReadFileBytes("J._IX");
    Bytes journal = Journal({complete});
    AppendBytes(journal, c.tail);
    WriteFileBytes("J._DI", journal);
    RecordStore* store = OpenJournal("J", false);
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_EQ(Slice(ReadFileBytes("J._DA"), 0, 21), DataHeader(-1, 0, 2, 1));
    EXPECT_EQ(ReadFileBytes("J._IX"), indexBefore);
    EXPECT_FALSE(std::filesystem::exists("J._DI"));
    Close(&store);
    ClearDirectory();
  }
}

// An end record stops the replay: what follows it is not replayed.
TEST_F(RecoveryTest, EndRecordStopsTheReplay) {
  MakeStore();
  Bytes journal = Journal({HeaderRecord(0, DataImage(-1, 0, 2, kRecord, 1), -2)});
  Append16(journal, 2000);
  AppendBytes(journal, HeaderRecord(0, DataImage(-1, 0, 1, kRecord, 1), -2));
  WriteFileBytes("J._DI", journal);
  RecordStore* store = OpenJournal("J", true);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(Slice(ReadFileBytes("J._DA"), 0, 21), DataHeader(-1, 0, 2, 1));
  EXPECT_EQ(ReadFileBytes("J._DI"), Bytes{0x00});
  Close(&store);
}

// A journal of B + 3 bytes starting with an end record is clean; opened in
// journal mode it is cut to its marker byte, so that the records of the
// next operation are not appended behind the end record, where no replay
// would reach them.
TEST_F(RecoveryTest, CleanEndRecordJournalStartsAgainInJournalMode) {
  MakeStore();
  const Bytes data = ReadFileBytes("J._DA");
  WriteFileBytes("J._DI", Bytes{0x00, 0xD0, 0x07, 0x00});  // B = 2 div 8 + 1 = 1
  RecordStore* store = OpenJournal("J", true);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(ReadFileBytes("J._DI"), Bytes{0x00});

  // A delete whose link reaches record 3 and whose header write fails, with
  // every write after it: the roll-back cannot run now.
  platform::ArmWriteFault(2, Fault::kFail, true);
  engine::RemoveRecord(store, 3);
  platform::DisarmWriteFault();
  EXPECT_EQ(EngineError, engine::kJournalReplay);
  EXPECT_NE(ReadFileBytes("J._DA"), data);
  engine::CloseStore(&store);

  store = OpenJournal("J", false);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(ReadFileBytes("J._DA"), data);
  Close(&store);
}

// A first tag other than 1..62, 1000 and 2000 fails the open with 10180;
// the store's files are untouched and the journal stays for a later try.
TEST_F(RecoveryTest, UnknownTagFailsTheOpen) {
  for (uint16_t tag : {63, 0, 999, 1001, 1999, 2001, 0xFFFF}) {
    SCOPED_TRACE(tag);
    MakeStore();
    const Bytes data = ReadFileBytes("J._DA");
    const Bytes index = ReadFileBytes("J._IX");
    Bytes journal = {0x00};
    Append16(journal, tag);
    AppendBytes(journal, Bytes(32, 0));
    WriteFileBytes("J._DI", journal);
    RecordStore* store = OpenJournal("J", false);
    EXPECT_FALSE(EngineOk);
    EXPECT_EQ(EngineError, engine::kJournalReplay);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(ReadFileBytes("J._DA"), data);
    EXPECT_EQ(ReadFileBytes("J._IX"), index);
    EXPECT_EQ(Slice(ReadFileBytes("J._DI"), 1, journal.size()), Slice(journal, 1, journal.size()));
    EXPECT_EQ(engine::inner::FirstStore(), nullptr);
    ClearDirectory();
  }
}

// A record that names something the store does not have, or an image of
// another layout, fails the replay with 10180 before anything is written.
TEST_F(RecoveryTest, DamagedRecordsAreRefusedBeforeAnythingIsWritten) {
  const std::vector<DiskItem> one = {{1010, 0, Num(10)}};
  struct Case {
    const char* what;
    Bytes record;
  };
  const std::vector<Case> cases = {
      {"header of key 2 in a store of one key",
       HeaderRecord(2, DiskKeyHeader(-1, 0, 1, kL, 1, false, 3), -2)},
      {"key header of another key length",
       HeaderRecord(1, DiskKeyHeader(-1, 0, 1, kL + 1, 1, false, 3), -2)},
      {"data header of another record length", HeaderRecord(0, DataImage(-1, 0, 3, 33, 1), -2)},
      {"data header of another key count", HeaderRecord(0, DataImage(-1, 0, 3, kRecord, 2), -2)},
      {"more free slots than used", HeaderRecord(0, DataImage(1, 4, 3, kRecord, 1), -2)},
      {"chain head beyond the used slots", HeaderRecord(0, DataImage(4, 1, 3, kRecord, 1), -2)},
      {"root beyond the used pages",
       HeaderRecord(1, DiskKeyHeader(-1, 0, 1, kL, 2, false, 3), -2)},
      {"a link for an empty chain", HeaderRecord(0, DataImage(-1, 0, 3, kRecord, 1), 2)},
      {"page of key 0", PageRecord(0, kL, 1, 0, one)},
      {"page of key 2", PageRecord(2, kL, 1, 0, one)},
      {"page 0", PageRecord(1, kL, 0, 0, one)},
      {"page beyond the used pages", PageRecord(1, kL, 2, 0, one)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeStore();
    const Bytes data = ReadFileBytes("J._DA");
    const Bytes index = ReadFileBytes("J._IX");
    WriteFileBytes("J._DI", Journal({c.record}));
    RecordStore* store = OpenJournal("J", false);
    EXPECT_EQ(EngineError, engine::kJournalReplay);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(ReadFileBytes("J._DA"), data);
    EXPECT_EQ(ReadFileBytes("J._IX"), index);
    EXPECT_TRUE(std::filesystem::exists("J._DI"));
    ClearDirectory();
  }
}

// A read-only open refuses a journal that is more than its marker byte
// (10440) and writes nothing; with a 1-byte journal it succeeds and leaves
// the file where it is.
TEST_F(RecoveryTest, ReadOnlyOpenAndTheJournal) {
  struct Case {
    const char* what;
    Bytes journal;
    int16_t code;
  };
  const std::vector<Case> cases = {
      {"35 bytes", Journal({HeaderRecord(0, DataImage(-1, 0, 2, kRecord, 1), -2)}),
       engine::kReadOnlyJournal},
      {"1 byte", Bytes{0x00}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeStore();
    ASSERT_EQ(c.journal.size(), c.code == 0 ? 1u : 35u);
    const Bytes data = ReadFileBytes("J._DA");
    WriteFileBytes("J._DI", c.journal);
    RecordStore* store = nullptr;
    engine::OpenStore(&store, "J", true, false, false, false);
    EXPECT_EQ(EngineError, c.code);
    EXPECT_EQ(ReadFileBytes("J._DI"), c.journal);
    EXPECT_EQ(ReadFileBytes("J._DA"), data);
    if (store != nullptr) Close(&store);
    EXPECT_EQ(ReadFileBytes("J._DI"), c.journal);
    ClearDirectory();
  }
}

TEST_F(RecoveryTest, RollBackOfAReadOnlyStoreIsRefused) {
  MakeStore();
  WriteFileBytes("J._DI", Bytes{0x00});
  RecordStore* store = nullptr;
  engine::OpenStore(&store, "J", true, false, false, false);
  ASSERT_TRUE(EngineOk) << EngineError;
  engine::RollBack(store);
  EXPECT_EQ(EngineError, engine::kRollBackReadOnly);
  EXPECT_EQ(ReadFileBytes("J._DI"), Bytes{0x00});
  Close(&store);
}

}  // namespace
}  // namespace journal_test
