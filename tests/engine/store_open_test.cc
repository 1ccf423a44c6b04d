// Opening record stores: what the open fills in, every check of the data
// and key headers with its code, damaged headers refused, the journal file's
// fate, and every clean-up level reached by an injected failure.
#include <gtest/gtest.h>

#include "engine/journal.h"
#include "engine/stores.h"
#include "tests/engine/store_fixture.h"

namespace store_test {
namespace {

namespace inner = engine::inner;
using engine::RecordStore;
using OpenTest = StoreTest;

// Files of a store written by hand: data header, key headers, zero rows.
void WriteStore(const std::string& name, DataFixture data, const std::vector<KeyFixture>& keys,
                int rows = 1) {
  // The header's key count is taken from the key list, overriding whatever the caller put in the
  // fixture. The fixture is passed by value, so the caller's own copy keeps its old count.
  data.keyCount = static_cast<int32_t>(keys.size());
  WriteFileBytes(name + "._DA", data.Build());
  // With an empty key list an index file from an earlier call under the same name stays where it
  // is. Use another store name when a test needs the index to be absent.
  if (!keys.empty()) WriteFileBytes(name + "._IX", BuildIndex(keys, rows));
}

// The outcome is in EngineOk and EngineError; after a refused open the returned pointer is null. A
// store that did open belongs to the caller, who must pass it to CloseStore.
RecordStore* Open(const std::string& name, bool readOnly = false, bool journal = false) {
  RecordStore* store = nullptr;
  inner::OpenStore(&store, name, readOnly, false, journal, false);
  return store;
}

// The counts differ on purpose so that mixed-up fields show. Five data slots are the header and
// four used records. Six index rows are row 0 and the five rows used by key 2, while key 1 uses
// only three of them.
TEST_F(OpenTest, OpenFillsTheStoreFromItsHeaders) {
  DataFixture data;
  data.recordLength = 40;
  data.usedCount = 4;
  data.freeHead = 2;
  data.freeCount = 1;
  data.slots = 5;
  KeyFixture k1{.keyLength = 10, .freeHead = 3, .freeCount = 1, .usedCount = 3,
                .rootPage = 1, .duplicates = 1, .entryCount = 50};
  KeyFixture k2{.keyLength = 40, .usedCount = 5, .rootPage = 5, .entryCount = 70};
  WriteStore("S", data, {k1, k2}, 6);

  RecordStore* store = Open("S");
  ASSERT_TRUE(engine::EngineOk) << Status();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->StoreTag, engine::kOpenStoreTag);
  EXPECT_EQ(store->KeyCount, 2);
  EXPECT_EQ(store->RowSize, 1184u + 3044u);
  EXPECT_EQ(store->RowCount, 5u);  // the larger UsedCount
  EXPECT_FALSE(store->Modified);
  EXPECT_FALSE(store->ReadOnly);
  EXPECT_FALSE(store->JournalMode);
  EXPECT_TRUE(inner::IsRegistered(store));
  const engine::KeyDescriptor& d = *store->Keys[0];
  EXPECT_EQ(d.FreeHead, 2);
  EXPECT_EQ(d.FreeCount, 1);
  EXPECT_EQ(d.UsedCount, 4);
  EXPECT_EQ(d.SlotSize, 40u);
  EXPECT_FALSE(d.HeaderDirty);
  const engine::KeyDescriptor& a = *store->Keys[1];
  const engine::KeyDescriptor& b = *store->Keys[2];
  EXPECT_EQ(a.KeyLength, 10);
  EXPECT_EQ(a.KeyBase, 0u);
  EXPECT_EQ(a.FreeHead, 3);
  EXPECT_EQ(a.RootPage, 1);
  EXPECT_TRUE(a.AllowDuplicates);
  EXPECT_EQ(a.EntryCount, 50);
  EXPECT_EQ(b.KeyLength, 40);
  // Both keys share each row, so key 2 begins where the 1184-byte page of key 1 ends.
  EXPECT_EQ(b.KeyBase, 1184u);
  EXPECT_EQ(b.SlotSize, 3044u);
  EXPECT_FALSE(b.AllowDuplicates);
  EXPECT_FALSE(b.PositionValid);
  EXPECT_EQ(b.Depth, 0);
  // The references d, a and b point at descriptors owned by the store and must not be used after
  // this call.
  inner::CloseStore(&store);
  EXPECT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(store, nullptr);
  ExpectNothingHeld();
}

// Open then close without a change writes the data header again (the whole
// KeyCount field, NotClosed 0) and no key header.
TEST_F(OpenTest, OpenAndCloseRewriteOnlyTheDataHeader) {
  DataFixture data;
  // A record length of 24 leaves three bytes of slot 0 behind the 21-byte header, which gives the
  // test a place for a byte that the close must not touch.
  data.recordLength = 24;
  WriteStore("S", data, {{.keyLength = 1}, {.keyLength = 2}});
  Bytes da = ReadFileBytes("S._DA");
  da[17] = 0x33;  // high bytes of the KeyCount field are not read
  da[23] = 0x44;  // the rest of slot 0 is never touched
  WriteFileBytes("S._DA", da);
  Bytes ix = ReadFileBytes("S._IX");
  // A header image carries 0 in this reserved byte, so a 0x77 that survives proves that the key
  // header was not written. The second one is at 626 + 21 because the page of a one-byte key is
  // 626 bytes long.
  ix[21] = 0x77;        // reserved byte of key 1's header
  ix[626 + 21] = 0x77;  // and of key 2's
  WriteFileBytes("S._IX", ix);

  RecordStore* store = Open("S");
  ASSERT_TRUE(engine::EngineOk) << Status();
  inner::CloseStore(&store);
  ASSERT_TRUE(engine::EngineOk) << Status();

  const Bytes expected = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0,
                          2, 0, 0, 0, 0, 0, 0, 0x44};
  EXPECT_EQ(ReadFileBytes("S._DA"), expected);
  EXPECT_EQ(ReadFileBytes("S._IX"), ix);
}

TEST_F(OpenTest, NotClosedByteRefusesTheStore) {
  // Two values show that the byte is tested for being nonzero, not for being equal to 1.
  for (uint8_t notClosed : {1, 0xFF}) {
    DataFixture data;
    data.notClosed = notClosed;
    WriteStore("S", data, {{.keyLength = 5}});
    RecordStore* store = Open("S");
    EXPECT_FALSE(engine::EngineOk);
    EXPECT_EQ(engine::EngineError, engine::kNotClosedOrNoIndex);
    EXPECT_EQ(store, nullptr);
    ExpectNothingHeld();
  }
}

TEST_F(OpenTest, MissingFiles) {
  RecordStore* store = Open("NONE");
  EXPECT_EQ(engine::EngineError, engine::kFileNotFound);
  ExpectNothingHeld();

  WriteStore("S", DataFixture{}, {{.keyLength = 5}});
  std::filesystem::remove("S._IX");
  store = Open("S");
  // A missing index gives the same code as a store that was not closed, while a missing data file
  // has a code of its own.
  EXPECT_EQ(engine::EngineError, engine::kNotClosedOrNoIndex);
  ExpectNothingHeld();

  // A store without keys needs no index file.
  WriteStore("Z", DataFixture{}, {});
  store = Open("Z");
  ASSERT_TRUE(engine::EngineOk) << Status();
  inner::CloseStore(&store);
  EXPECT_TRUE(engine::EngineOk) << Status();
  // The listing also proves that the failed opens created nothing: there is no file for NONE, and
  // the removed index of S has not come back.
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"S._DA", "Z._DA"}));
}

TEST_F(OpenTest, IndexFileTooManyFilesKeepsItsCode) {
  // A missing index file is reported as kNotClosedOrNoIndex, but running out of handles must not
  // be folded into that code. A countdown of 2 lets two calls through and fails the next one.
  WriteStore("S", DataFixture{}, {{.keyLength = 5}});
  // The third call is the index file's open (journal probe, data file).
  ScopedCallCountdown countdown(2, platform::kDosTooManyOpenFiles);
  Open("S");
  EXPECT_TRUE(countdown.Fired());
  EXPECT_EQ(engine::EngineError, engine::kTooManyFiles);
  ExpectNothingHeld();
}

// One damaged header and the code it must produce. WriteStore sets the key count of the data
// header from keys, so a case leaves it alone; an empty data part means a valid header without
// records.
struct HeaderCase {
  const char* what;
  DataFixture data;
  std::vector<KeyFixture> keys;
  int16_t code;
};

// Damaged or impossible header values are refused before the engine could
// read or write outside a buffer or over a header.
TEST_F(OpenTest, HeaderChecks) {
  // The base header is valid with three used records in four slots, and each case changes it just
  // enough to break one rule. Slot numbers 1 to 3 are possible free heads, so 0 and 4 are the
  // nearest bad values on either side.
  auto data = [](auto change) {
    DataFixture d;
    d.usedCount = 3;
    d.slots = 4;
    change(d);
    return d;
  };
  // Two used pages make 3 the first value too large for FreeCount and RootPage.
  auto key = [](auto change) {
    KeyFixture k;
    k.keyLength = 10;
    k.usedCount = 2;
    change(k);
    return k;
  };
  // Placed in front of a damaged key, this one makes the check go on to the second header and the
  // clean-up run with a sound key already read.
  const KeyFixture good = key([](KeyFixture&) {});
  // Page sizes fail in two ways. 627 - 564 = 63 is no multiple of 62, which is a form error; 564,
  // 502 and 3106 fit the form but give the lengths 0, -1 and 41, outside 1 to 40. Where slots is
  // 0, Build still writes 21 bytes, so the record length is refused on its value and not as a
  // short read, and the 2^31 case needs no huge buffer.
  const HeaderCase cases[] = {
      {"page size 627", {}, {good, key([](KeyFixture& k) { k.pageSize = 627; })},
       engine::kPageSizeForm},
      {"page size 564 (length 0)", {}, {good, key([](KeyFixture& k) { k.pageSize = 564; })},
       engine::kPageSizeKeyLength},
      {"page size of length 41", {}, {good, key([](KeyFixture& k) { k.pageSize = 62 * 41 + 564; })},
       engine::kPageSizeKeyLength},
      {"page size 502 (length -1)", {}, {key([](KeyFixture& k) { k.pageSize = 502; })},
       engine::kPageSizeKeyLength},
      {"page size 0", {}, {key([](KeyFixture& k) { k.pageSize = 0; })}, engine::kPageSizeForm},
      {"page size -1", {}, {key([](KeyFixture& k) { k.pageSize = 0xFFFFFFFF; })},
       engine::kPageSizeForm},
      {"record length 20", data([](DataFixture& d) { d.recordLength = 20; }), {good},
       engine::kNotClosedOrNoIndex},
      {"record length 0", data([](DataFixture& d) { d.recordLength = 0; d.slots = 0; }), {good},
       engine::kNotClosedOrNoIndex},
      {"record length 2^31", data([](DataFixture& d) { d.recordLength = 0x80000000u; d.slots = 0; }),
       {good}, engine::kNotClosedOrNoIndex},
      {"data UsedCount -1", data([](DataFixture& d) { d.usedCount = -1; }), {good},
       engine::kNotClosedOrNoIndex},
      {"data FreeCount -1", data([](DataFixture& d) { d.freeCount = -1; }), {good},
       engine::kNotClosedOrNoIndex},
      {"data FreeCount above UsedCount", data([](DataFixture& d) { d.freeCount = 4; }), {good},
       engine::kNotClosedOrNoIndex},
      {"data slots past 4 GiB", data([](DataFixture& d) { d.usedCount = 0x7FFFFFFF; }), {good},
       engine::kNotClosedOrNoIndex},
      {"data FreeHead 0", data([](DataFixture& d) { d.freeHead = 0; }), {good},
       engine::kBadFreeChain},
      {"data FreeHead above UsedCount", data([](DataFixture& d) { d.freeHead = 4; }), {good},
       engine::kBadFreeChain},
      {"data FreeHead -2", data([](DataFixture& d) { d.freeHead = -2; }), {good},
       engine::kBadFreeChain},
      {"key UsedCount -1", {}, {good, key([](KeyFixture& k) { k.usedCount = -1; })},
       engine::kNotClosedOrNoIndex},
      {"key FreeCount above UsedCount", {}, {key([](KeyFixture& k) { k.freeCount = 3; })},
       engine::kNotClosedOrNoIndex},
      {"key RootPage above UsedCount", {}, {key([](KeyFixture& k) { k.rootPage = 3; })},
       engine::kNotClosedOrNoIndex},
      {"key RootPage -1", {}, {key([](KeyFixture& k) { k.rootPage = -1; })},
       engine::kNotClosedOrNoIndex},
      {"key EntryCount -1", {}, {key([](KeyFixture& k) { k.entryCount = -1; })},
       engine::kNotClosedOrNoIndex},
      {"key FreeHead 0", {}, {good, key([](KeyFixture& k) { k.freeHead = 0; })},
       engine::kBadFreeChain},
      {"rows past 4 GiB", {}, {key([](KeyFixture& k) { k.keyLength = 40; k.usedCount = 2000000; })},
       engine::kNotClosedOrNoIndex},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The index file gets three rows whatever UsedCount claims. The case past 4 GiB exists only in
    // its header: 2000000 rows of 3044 bytes come to 6088000000, more than the 4294967296 that
    // 32-bit offsets can reach.
    WriteStore("S", c.data, c.keys, 3);
    RecordStore* store = Open("S");
    EXPECT_FALSE(engine::EngineOk);
    EXPECT_EQ(engine::EngineError, c.code);
    EXPECT_EQ(store, nullptr);
    ExpectNothingHeld();
  }
}

TEST_F(OpenTest, KeyCountAboveHundredInTheHeader) {
  for (int32_t count : {101, 255}) {
    DataFixture data;
    WriteFileBytes("S._DA", data.Build());
    Bytes da = ReadFileBytes("S._DA");
    // The count is patched into byte 16 directly, which avoids building over a hundred key
    // fixtures. No index file is written either: a missing one would give kNotClosedOrNoIndex, so
    // the code expected below shows that the count is checked first.
    da[16] = static_cast<uint8_t>(count);
    WriteFileBytes("S._DA", da);
    Open("S");
    EXPECT_EQ(engine::EngineError, engine::kHeaderTooManyKeys);
    ExpectNothingHeld();
  }
}

TEST_F(OpenTest, DataFileShorterThanItsHeader) {
  // One byte less than the header. The short read must be reported as such, before the zeros in it
  // are judged as header values.
  WriteFileBytes("S._DA", Bytes(20, 0));
  Open("S");
  EXPECT_EQ(engine::EngineError, engine::kShortRead);
  ExpectNothingHeld();
}

TEST_F(OpenTest, JournalModeMakesAOneByteJournalThatCloseKeeps) {
  WriteStore("S", DataFixture{}, {{.keyLength = 5}});
  RecordStore* store = Open("S", false, true);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_TRUE(store->JournalMode);
  // The size is read while the store is still open, so the journal byte has to be in the file by
  // the end of the open and cannot be left for the close to write.
  EXPECT_EQ(ReadFileBytes("S._DI").size(), 1u);
  inner::CloseStore(&store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(ReadFileBytes("S._DI").size(), 1u);
  ExpectNothingHeld();
}

TEST_F(OpenTest, CleanJournalIsDeletedOutsideJournalModeAndKeptReadOnly) {
  WriteStore("S", DataFixture{}, {{.keyLength = 5}});
  // One byte is the size of a journal without changes, as
  // JournalModeMakesAOneByteJournalThatCloseKeeps shows. The value does not matter: 0x5A is
  // accepted here and 0 in EveryFailingPlatformCallLeavesNothing.
  WriteFileBytes("S._DI", Bytes{0x5A});
  // The read-only open has to come first, because the writable open further down deletes the file.
  RecordStore* store = Open("S", true);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_TRUE(store->ReadOnly);
  EXPECT_TRUE(FileThere("S._DI"));
  inner::CloseStore(&store);

  store = Open("S");
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_FALSE(FileThere("S._DI"));
  inner::CloseStore(&store);
  ExpectNothingHeld();
}

// A journal of B + 3 bytes, B = (KeyCount + 1) div 8 + 1, whose first tag is
// the end record is clean; a read-only open still refuses it.
TEST_F(OpenTest, JournalWithOnlyAnEndRecordIsClean) {
  // Seven is the smallest key count for which B becomes 2, making the clean length 5. Code that
  // assumed B = 1 would expect 4 bytes and not recognise this journal.
  WriteStore("S", DataFixture{}, std::vector<KeyFixture>(7, KeyFixture{.keyLength = 2}));
  const Bytes journal = {0x00, 0xD0, 0x07, 0x00, 0x00};  // B = 8 div 8 + 1 = 2
  WriteFileBytes("S._DI", journal);
  Open("S", true);
  EXPECT_EQ(engine::EngineError, engine::kReadOnlyJournal);
  ExpectNothingHeld();
  EXPECT_EQ(ReadFileBytes("S._DI"), journal);

  // The read-only attempt left the journal as it was, so the same file can now be accepted and
  // deleted by a writable open.
  RecordStore* store = Open("S");
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_FALSE(FileThere("S._DI"));
  inner::CloseStore(&store);
}

TEST_F(OpenTest, ReadOnlyOpenWithUnfinishedJournalFails) {
  WriteStore("S", DataFixture{}, {{.keyLength = 5}});
  // With one key B is 2 div 8 + 1 = 1, so a clean journal has 1 or 4 bytes. At 35 bytes this one
  // counts as unfinished, and a read-only open may neither replay nor delete it.
  WriteFileBytes("S._DI", Bytes(35, 0));
  Open("S", true);
  EXPECT_EQ(engine::EngineError, engine::kReadOnlyJournal);
  ExpectNothingHeld();
  EXPECT_EQ(ReadFileBytes("S._DI").size(), 35u);
}

// A journal that cannot be replayed fails the open after the store was
// made: the store is released and the journal file, which existed, stays.
TEST_F(OpenTest, UnreplayableJournalReleasesTheStore) {
  WriteStore("S", DataFixture{}, {{.keyLength = 5}});
  // Three bytes match neither clean length for one key, 1 or 4, so the open has to attempt a
  // replay.
  WriteFileBytes("S._DI", Bytes{0x00, 63, 0x00});
  Open("S");
  EXPECT_EQ(engine::EngineError, engine::kJournalReplay);
  ExpectNothingHeld();
  EXPECT_TRUE(FileThere("S._DI"));
}

TEST_F(OpenTest, ReadOnlyWinsOverJournalMode) {
  WriteStore("S", DataFixture{}, {{.keyLength = 5}});
  RecordStore* store = nullptr;
  // The call is made directly because the helper Open fixes the fourth argument at false. Setting
  // it makes the store read-only although the third argument is false, and the journal request is
  // then dropped without an error.
  inner::OpenStore(&store, "S", false, true, true, false);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_TRUE(store->ReadOnly);
  EXPECT_FALSE(store->JournalMode);
  EXPECT_FALSE(FileThere("S._DI"));
  // Any change fails on the read-only data file and marks nothing.
  uint8_t record[32] = {};
  engine::RecRef ref = 0;
  // The insert has to fail before Modified is set; the data file is compared after the close to
  // show that no header was written for it.
  inner::InsertRecord(store, &ref, record);
  EXPECT_EQ(engine::EngineError, engine::kDosFailure);
  EXPECT_FALSE(store->Modified);
  inner::CloseStore(&store);
  EXPECT_TRUE(engine::EngineOk) << Status();
  // The expected image needs KeyCount 1 because WriteStore put that into its own copy of the
  // fixture.
  EXPECT_EQ(ReadFileBytes("S._DA"), DataFixture{.keyCount = 1}.Build());
}

// Every platform call of an open (journal probe and creation, data and
// index files, the old journal's close and delete) failing in turn.
TEST_F(OpenTest, EveryFailingPlatformCallLeavesNothing) {
  struct Scenario {
    const char* what;
    bool oldJournal;
    bool journal;
    int calls;  // platform calls of a successful open
  };
  const Scenario scenarios[] = {
      {"journal made by the open", false, true, 6},
      {"old journal deleted", true, false, 5},
  };
  for (const Scenario& s : scenarios) {
    // The loop has no upper limit of its own. It ends with the first n that the open does not
    // reach, which is also the number of calls it makes: with six calls, n = 0 to 5 each fail one
    // of them and n = 6 succeeds.
    for (int n = 0;; ++n) {
      SCOPED_TRACE(std::string(s.what) + ", call " + std::to_string(n));
      // The files are written again on every pass and before the countdown is armed, so that each
      // failure starts from the same state.
      WriteStore("S", DataFixture{}, {{.keyLength = 5}, {.keyLength = 9}});
      if (s.oldJournal) WriteFileBytes("S._DI", Bytes{0});
      const Bytes da = ReadFileBytes("S._DA");
      ScopedCallCountdown countdown(n);
      RecordStore* store = Open("S", false, s.journal);
      if (!countdown.Fired()) {
        ASSERT_TRUE(engine::EngineOk) << Status();
        EXPECT_EQ(n, s.calls);
        inner::CloseStore(&store);
        break;
      }
      EXPECT_FALSE(engine::EngineOk);
      ExpectNothingHeld();
      // A failed open may delete only a journal that it created itself. One that was there before
      // must remain, even when the failing call is its own close or delete.
      EXPECT_EQ(FileThere("S._DI"), s.oldJournal);
      EXPECT_EQ(ReadFileBytes("S._DA"), da);
      // This clears the journal for the next pass and does no harm when there is none, since
      // removing a missing file is not an error.
      std::filesystem::remove("S._DI");
    }
  }
}

TEST_F(OpenTest, FailingJournalWriteLeavesNoJournal) {
  WriteStore("S", DataFixture{}, {{.keyLength = 5}});
  // Writes are not among the calls that CallCountdown replaces, so they need this separate fault.
  // A write that fails and one that comes up short must both fail the open and take the new
  // journal file away again.
  for (auto fault : {platform::IoSeam::Fault::kFail, platform::IoSeam::Fault::kShort}) {
    platform::ArmWriteFault(0, fault);
    Open("S", false, true);
    platform::DisarmWriteFault();
    EXPECT_FALSE(engine::EngineOk);
    ExpectNothingHeld();
    EXPECT_FALSE(FileThere("S._DI"));
  }
}

TEST_F(OpenTest, EveryHeapShortageLeavesNothing) {
  WriteStore("S", DataFixture{}, {{.keyLength = 5}, {.keyLength = 9}, {.keyLength = 1}});
  bool sawListEntryShortage = false;
  for (uint32_t budget = 0;; budget += platform::kHeapGranule) {
    SCOPED_TRACE("heap " + std::to_string(budget));
    // The reset replaces the heap measured in SetUp, so baseHeap_ no longer applies. That is why
    // the checks below compare with budget and do not use ExpectNothingHeld.
    platform::HeapReset(budget);
    RecordStore* store = Open("S", false, true);
    if (engine::EngineOk) {
      inner::CloseStore(&store);
      EXPECT_EQ(platform::MemAvail(), budget);
      break;
    }
    EXPECT_TRUE(engine::EngineError == engine::kNoMemoryOpen ||
                engine::EngineError == engine::kNoMemoryForKeys)
        << Status();
    // kNoMemoryOpen can mean that the store itself did not fit or that its list entry did not.
    // Above the size of a RecordStore only the later allocation can be the cause, and the flag
    // proves that the loop passed through that stage.
    if (engine::EngineError == engine::kNoMemoryOpen && budget > sizeof(RecordStore)) {
      sawListEntryShortage = true;
    }
    EXPECT_EQ(platform::MemAvail(), budget);
    EXPECT_EQ(inner::FirstStore(), nullptr);
    EXPECT_EQ(OpenFdCount(), baseFds_);
    EXPECT_FALSE(FileThere("S._DI"));
    // This ends the test if the open never succeeds, as the loop would otherwise go on with ever
    // larger heaps.
    ASSERT_LT(budget, 8192u);
  }
  EXPECT_TRUE(sawListEntryShortage);
}

}  // namespace
}  // namespace store_test
