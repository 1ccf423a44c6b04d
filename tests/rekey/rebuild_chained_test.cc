// RebuildChainedStore on the activity database: the raw scan of the old
// file, "Data not readable" entries, growing buffers, the chained key phase,
// duplicates and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <unistd.h>

#include "appdb/schema.h"
#include "engine/engine.h"
#include "engine/status.h"
#include "platform/dos_calls.h"
#include "platform/heap.h"
#include "rekey/converters.h"
#include "rekey/fix_steps.h"
#include "appdb/record_keys.h"
#include "rekey/rebuild_chained.h"
#include "tests/rekey/rekey_fixture.h"
#include "varrec/chained_records.h"
#include "varrec/section_buffer.h"

namespace rekey_test {
namespace {

using engine::TreeEntry;
using RebuildChainedTest = RekeyTest;

void RebuildActivities(int32_t section = 512) {
  engine::KeySpecs specs{};
  const uint16_t count = appdb::FillActivityKeys(specs);
  rekey::RebuildChainedStore("ACTDB", section, count, specs, section,
                             rekey::kActivityExtraRoom, appdb::BuildActivityKey,
                             rekey::ConvertActivity);
}

DataHeader NewHeader(int32_t used, int32_t freeHead = -1, int32_t freeCount = 0) {
  DataHeader h = ChainedFile::DefaultHeader();
  h.usedCount = used;
  h.freeHead = freeHead;
  h.freeCount = freeCount;
  return h;
}

// A data file of the given header and slot images.
Bytes NewFile(const DataHeader& h, const std::vector<std::vector<Bytes>>& chains) {
  Bytes file = HeaderSlot(h);
  for (const auto& chain : chains) {
    for (const Bytes& slot : chain) file.insert(file.end(), slot.begin(), slot.end());
  }
  return file;
}

std::vector<Bytes> Chain(const Bytes& record, int32_t after) {
  int32_t head = 0;
  return NewChain(record, after, &head);
}

std::string Key2(std::string_view key16, std::string_view text) {
  std::string k(key16.substr(0, 6));
  std::string t(text);
  t.resize(26, ' ');
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k + t;
}

// The report of unreadable records: one "Data not readable" entry with the
// 512 bytes of each of these head slots of the old file, in order.
Bytes NotReadableReport(const Bytes& file, std::initializer_list<size_t> slots) {
  Bytes report;
  for (const size_t slot : slots) {
    report = Concat({report, Text("Data not readable\r\nDump follows\r\n"),
                     Slice(file, slot * 512, 512), Text("\r\n")});
  }
  return report;
}

// As for fixed-length records: a converter that fails ends the rebuild
// with its code, the old data still set aside.
TEST_F(RebuildChainedTest, AFailingConverterEndsTheRebuildWithItsCode) {
  ChainedFile file;
  const Bytes r = Activity("C00001960101AAAA", "call", Note(700));
  file.PutRecord(r, {1, 2});
  const Bytes old = file.Build();
  WriteFileBytes("ACTDB._DA", old);
  engine::KeySpecs specs{};
  const uint16_t count = appdb::FillActivityKeys(specs);
  rekey::RebuildChainedStore("ACTDB", 512, count, specs, 512, rekey::kActivityExtraRoom,
                             appdb::BuildActivityKey, [](uint8_t*, uint8_t*, uint16_t*) {
                               engine::Fail(engine::kShortRead);
                               return false;
                             });
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, engine::kShortRead);
  EXPECT_EQ(ReadFileBytes("ACTDB._SA"), old);
}

TEST_F(RebuildChainedTest, FreedSlotsAndSectionsAreDroppedAndEveryRecordGetsANewChain) {
  const Bytes r1 = Activity("C00002960101AAAA", "Phone call", Note(208));  // 300 bytes
  const Bytes r2 = Activity("C00001960102BBBB", "Visit", Note(1008));      // 1100 bytes
  const Bytes r3 = Activity("C00003960103CCCC", "letter", {});             // 92 bytes
  ChainedFile old;
  old.PutFree(1, -1);
  old.PutRecord(r1, {3});
  old.PutRecord(r2, {5, 4, 2});
  old.PutFree(6, 1);
  old.PutRecord(r3, {7});
  DataHeader h = NewHeader(0, 6, 2);
  h.notClosed = 1;
  WriteFileBytes("ACTDB._DA", old.Build(h));
  RebuildActivities();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  // Heads in the order of the old file: r1 at 1, r2's sections at 2 and 3
  // with its head at 4, r3 at 5.
  EXPECT_EQ(ReadFileBytes("ACTDB._DA"),
            NewFile(NewHeader(5), {Chain(r1, 0), Chain(r2, 1), Chain(r3, 4)}));
  const StoreContents store = ReadStore("ACTDB", 2);
  EXPECT_EQ(store.keys[0], (std::vector<TreeEntry>{Entry("C00001960102BBBB", 4),
                                                   Entry("C00002960101AAAA", 1),
                                                   Entry("C00003960103CCCC", 5)}));
  EXPECT_EQ(store.keys[1], (std::vector<TreeEntry>{Entry(Key2("C00001", "Visit"), 4),
                                                   Entry(Key2("C00002", "Phone call"), 1),
                                                   Entry(Key2("C00003", "letter"), 5)}));
  EXPECT_FALSE(FileThere("ACTDB._MS"));
  EXPECT_FALSE(FileThere("ACTDB._SA"));
}

TEST_F(RebuildChainedTest, UnreadableChainsAreDumpedAsDataNotReadable) {
  const Bytes r1 = Activity("C00001960101AAAA", "first", Note(10));
  const Bytes r2 = Activity("C00001960101BBBB", "last", Note(600));
  ChainedFile old;
  old.PutRecord(r1, {1});
  // A head whose continuation links to itself.
  old.PutHead(2, Activity("C00001960101XXXX", "loop", Note(414)), 506, 3);
  old.PutContinuation(3, Note(505), 505, 3);
  // A head whose chain points past the end of the file.
  old.PutHead(4, Activity("C00001960101YYYY", "past", Note(414)), 506, 99);
  old.PutRecord(r2, {5, 6});
  const Bytes file = old.Build();
  WriteFileBytes("ACTDB._DA", file);
  RebuildActivities();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(ReadFileBytes("ACTDB._MS"), NotReadableReport(file, {2, 4}));
  EXPECT_EQ(ReadFileBytes("ACTDB._DA"), NewFile(NewHeader(3), {Chain(r1, 0), Chain(r2, 1)}));
}

// Links read from the old file are slot numbers: one whose offset passes
// 4 GiB (2^32 / 512 = 8388608 slots), or a negative one, is a chain past the
// end, never an offset wrapped round onto another slot of the file.
TEST_F(RebuildChainedTest, LinksPastFourGibibytesOrNegativeAreDataNotReadable) {
  const Bytes r1 = Activity("C00001960101AAAA", "first", Note(10));
  const Bytes r2 = Activity("C00001960101BBBB", "last", Note(600));
  ChainedFile old;
  old.PutRecord(r1, {1});
  old.PutHead(2, Activity("C00001960101WWWW", "onto slot 1", Note(414)), 506, 8388609);
  old.PutHead(3, Activity("C00001960101XXXX", "onto slot 0", Note(414)), 506, 8388608);
  old.PutHead(4, Activity("C00001960101YYYY", "negative", Note(414)), 506, -8388607);
  old.PutRecord(r2, {5, 6});
  const Bytes file = old.Build();
  WriteFileBytes("ACTDB._DA", file);
  RebuildActivities();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(ReadFileBytes("ACTDB._MS"), NotReadableReport(file, {2, 3, 4}));
  EXPECT_EQ(ReadFileBytes("ACTDB._DA"), NewFile(NewHeader(3), {Chain(r1, 0), Chain(r2, 1)}));
}

// A head of fewer than 4 bytes does not hold the record's status field: its
// continuation's bytes would become the status, and the record would be
// kept without keys (and dropped by the next rebuild) without a word.
TEST_F(RebuildChainedTest, HeadTooShortForTheStatusFieldIsDataNotReadable) {
  const Bytes r1 = Activity("C00001960101AAAA", "first", Note(10));
  ChainedFile old;
  old.PutRecord(r1, {1});
  old.PutHead(2, Bytes(3, 0), 3, 3);
  old.PutContinuation(3, Activity("C00001960101ZZZZ", "tail", Note(100)), 196, 0);
  old.PutHead(4, Bytes(4, 0), 0, 5);
  old.PutContinuation(5, Activity("C00001960101YYYY", "tail", Note(100)), 196, 0);
  const Bytes file = old.Build();
  WriteFileBytes("ACTDB._DA", file);
  RebuildActivities();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(ReadFileBytes("ACTDB._MS"), NotReadableReport(file, {2, 4}));
  EXPECT_EQ(ReadFileBytes("ACTDB._DA"), NewFile(NewHeader(1), {Chain(r1, 0)}));
}

TEST_F(RebuildChainedTest, ShortLastSlotStartingWithZeroBytesEndsWith10070) {
  ChainedFile old;
  old.PutRecord(Activity("C00001960101AAAA", "first", Note(10)), {1});
  const Bytes file = Concat({old.Build(), Bytes(100, 0)});
  WriteFileBytes("ACTDB._DA", file);
  RebuildActivities();
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, engine::kShortRead);
  EXPECT_EQ(ReadFileBytes("ACTDB._SA"), file);
  // The new data file is left marked as not closed.
  EXPECT_EQ(ReadFileBytes("ACTDB._DA").at(20), 1);
  EXPECT_FALSE(FileThere("ACTDB._MS"));
}

TEST_F(RebuildChainedTest, LaterOfTwoEqualKeysIsReportedAndAllItsSectionsFreed) {
  const Bytes a = Activity("C00001960101SAME", "kept", Note(208));
  const Bytes d = Activity("C00001960101SAME", "dropped", Note(1008));  // 3 sections
  ChainedFile old;
  old.PutRecord(a, {1});
  old.PutRecord(d, {2, 3, 4});
  WriteFileBytes("ACTDB._DA", old.Build());
  RebuildActivities();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(ReadFileBytes("ACTDB._MS"),
            Concat({Text("Key C00001960101SAME\r\nwith Number 1 duplicate!\r\nDump follows\r\n"), d,
                    Text("\r\n")}));
  // d was written as 2 (last chunk), 3, head 4; freed head first, then the
  // continuations in chain order: 4 (link -1), 3 (link 4), 2 (link 3).
  std::vector<Bytes> freed = Chain(d, 1);
  Put32(freed[2], 0, -1);
  Put32(freed[1], 0, 4);
  Put32(freed[0], 0, 3);
  EXPECT_EQ(ReadFileBytes("ACTDB._DA"), NewFile(NewHeader(4, 2, 3), {Chain(a, 0), freed}));
  const StoreContents store = ReadStore("ACTDB", 2);
  EXPECT_EQ(store.recordCount, 1);
  EXPECT_EQ(store.keys[0], std::vector<TreeEntry>{Entry("C00001960101SAME", 1)});
  EXPECT_EQ(store.keys[1], std::vector<TreeEntry>{Entry(Key2("C00001", "kept"), 1)});
}

TEST_F(RebuildChainedTest, LongestRecordOfTwentySectionsIsCopiedWhole) {
  const Bytes longest = Activity("C00001991231LONG", "longest", Note(9600, 5));
  ASSERT_EQ(longest.size(), 9692u);
  std::vector<int32_t> at = {21};  // head last, continuations 20 down to 2
  for (int32_t n = 20; n >= 2; --n) at.push_back(n);
  ChainedFile old;
  old.PutFree(1, -1);
  old.PutRecord(longest, at);
  WriteFileBytes("ACTDB._DA", old.Build());
  RebuildActivities();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  const std::vector<Bytes> chain = Chain(longest, 0);
  ASSERT_EQ(chain.size(), 20u);
  EXPECT_EQ(ReadFileBytes("ACTDB._DA"), NewFile(NewHeader(20), {chain}));
  EXPECT_EQ(ReadStore("ACTDB", 2).keys[0],
            std::vector<TreeEntry>{Entry("C00001991231LONG", 20)});
}

TEST_F(RebuildChainedTest, NoteLengthDecidesTheLengthOfTheRebuiltRecord) {
  // 700 bytes stored, note length 500: rebuilt with 592 bytes.
  const Bytes stored = Activity("C00001960101NOTE", "note", Note(608), 500);
  ASSERT_EQ(stored.size(), 700u);
  ChainedFile old;
  old.PutRecord(stored, {1, 2});
  WriteFileBytes("ACTDB._DA", old.Build());
  RebuildActivities();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(ReadFileBytes("ACTDB._DA"), NewFile(NewHeader(2), {Chain(Slice(stored, 0, 592), 0)}));
}

// Old files damaged at random (status fields, counts, links, note lengths
// and plain bytes of valid records overwritten): the rebuild ends whole and
// gives its heap back, and the store is sound, every record of a length
// the note length rule allows. (The converter's own buffer bounds are
// checked with exact-size buffers in converters_test.cc.)
TEST_F(RebuildChainedTest, DamagedOldFilesAreRebuiltIntoSoundStores) {
  constexpr uint32_t kSeed = 20240611;
  std::mt19937 random(kSeed);
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  auto pick = [&random](uint32_t below) {
    return std::uniform_int_distribution<uint32_t>(0, below - 1)(random);
  };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ChainedFile old;
    int32_t slot = 1;
    for (int i = 0; i < 8; ++i) {
      char key[32];
      snprintf(key, sizeof key, "C%05d9601%02dD%03d", i, 1 + i, round);
      const Bytes r = Activity(key, "damaged " + std::to_string(i), Note(pick(2400)));
      old.PutRecord(r, old.NextSlots(r.size(), &slot));
    }
    Bytes file = old.Build();
    const uint32_t slots = static_cast<uint32_t>(file.size() / 512);
    for (uint32_t d = 1 + pick(6); d > 0; --d) {
      const size_t at = 512 * (1 + pick(slots - 1));
      switch (pick(5)) {
        case 0:  // the status field or continuation marker
          Put32(file, at, pick(3) == 0 ? 0 : static_cast<int32_t>(pick(4)) - 1);
          break;
        case 1:  // the count
          Put16(file, at + 506, pick(3) == 0 ? 0xFFFF : pick(600));
          break;
        case 2:  // the link
          Put32(file, at + 508,
                pick(3) == 0 ? static_cast<int64_t>(random()) : static_cast<int64_t>(pick(slots + 3)));
          break;
        case 3:  // a head's note length
          Put16(file, at + 90, pick(2) == 0 ? 0xFFFF : pick(12000));
          break;
        default:
          file[at + pick(512)] = static_cast<uint8_t>(pick(256));
      }
    }
    for (const char* name : {"ACTDB._DA", "ACTDB._IX", "ACTDB._MS", "ACTDB._SA"}) {
      std::filesystem::remove(name);
    }
    WriteFileBytes("ACTDB._DA", file);
    const uint32_t heap = platform::MemAvail();
    RebuildActivities();
    // Only an unreadable slot that is itself cut short ends the rebuild,
    // and the file holds whole slots.
    ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
    EXPECT_EQ(platform::MemAvail(), heap);
    EXPECT_FALSE(FileThere("ACTDB._SA"));
    for (const auto& key : ChainedContents("ACTDB", 2)) {
      for (const auto& [k, record] : key) {
        EXPECT_GE(record.size(), 92u) << k;
        EXPECT_LE(record.size(), 65520u) << k;
      }
    }
  }
}

// Leaves only about `room` bytes of the heap in one block.
void SqueezeHeap(uint32_t room) {
  while (platform::MaxAvail() > room + 64) {
    const uint32_t take = platform::MaxAvail() - room;
    ASSERT_NE(platform::GetMem(take), nullptr);
    if (platform::MaxAvail() < room) break;
  }
}

TEST_F(RebuildChainedTest, BuffersThatCannotGrowEndWith10411AndTheOldDataSetAside) {
  ChainedFile old;
  old.PutRecord(Activity("C00001960101AAAA", "short", Note(10)), {1});
  const Bytes longest = Activity("C00001991231LONG", "longest", Note(9600, 5));
  std::vector<int32_t> at;
  for (int32_t n = 2; n <= 21; ++n) at.push_back(n);
  old.PutRecord(longest, at);
  const Bytes file = old.Build();
  WriteFileBytes("ACTDB._DA", file);
  // Room for the first buffers (512 + 10512 bytes) and the new store, not
  // for the grown ones (9692 + 19692 bytes).
  SqueezeHeap(16000);
  RebuildActivities();
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, engine::kRebuildNoMemory);
  EXPECT_EQ(ReadFileBytes("ACTDB._SA"), file);
  EXPECT_EQ(ReadFileBytes("ACTDB._DA").at(20), 1);
}

TEST_F(RebuildChainedTest, SectionBufferThatCannotGrowEndsWith10411WithNothingTouched) {
  ChainedFile old(2048);
  old.PutRecord(Activity("C00001960101AAAA", "short", Note(10)), {1});
  const Bytes file = old.Build();
  WriteFileBytes("ACTDB._DA", file);
  SqueezeHeap(1500);
  RebuildActivities(2048);
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, engine::kRebuildNoMemory);
  EXPECT_EQ(varrec::SectionBufferSize, 0);
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"ACTDB._DA"});
  EXPECT_EQ(ReadFileBytes("ACTDB._DA"), file);
}

TEST_F(RebuildChainedTest, SectionLengthsAbove65520AreRefused) {
  WriteFileBytes("ACTDB._DA", ChainedFile().Build());
  RebuildActivities(65521);
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, engine::kRebuildLength);
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"ACTDB._DA"});
}

// Activities of mixed lengths, one repeated key, one unreadable chain.
Bytes SomeActivities() {
  ChainedFile old;
  int32_t slot = 1;
  for (int i = 0; i < 24; ++i) {
    const int j = i == 17 ? 3 : i;  // record 17 repeats the key of record 3
    char key[32];
    snprintf(key, sizeof key, "C%05d9601%02dK%03d", j % 5, 1 + j % 28, j);
    const Bytes r = Activity(key, "text " + std::to_string(i), Note((i * 397) % 1600,
                                                                     static_cast<uint8_t>(i)));
    old.PutRecord(r, old.NextSlots(r.size(), &slot));
    if (i == 9) {
      old.PutHead(slot, Activity("C00009960101LOOP", "loop", Note(414)), 506, slot);
      ++slot;
    }
    if (i % 7 == 3) old.PutFree(slot++, -1);
  }
  return old.Build();
}

TEST_F(RebuildChainedTest, EveryFailingWriteLeavesFilesTheNextRunCompletes) {
  const Bytes old = SomeActivities();
  std::filesystem::create_directory("ref");
  ASSERT_EQ(chdir("ref"), 0);
  WriteFileBytes("ACTDB._DA", old);
  RebuildActivities();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  const ChainedStoreContents reference = ChainedContents("ACTDB", 2);
  const Bytes referenceReport = ReadFileBytes("ACTDB._MS");
  ASSERT_EQ(chdir(".."), 0);
  ASSERT_EQ(reference[0].size(), 23u);  // one duplicate left out
  // The reference report: the unreadable head, then the duplicate.
  const size_t unreadable = 17 + 2 + 12 + 2 + 512 + 2;
  ASSERT_GT(referenceReport.size(), unreadable);
  const std::vector<Bytes> entries = {
      Slice(referenceReport, 0, unreadable),
      Slice(referenceReport, unreadable, referenceReport.size() - unreadable)};
  ASSERT_EQ(Slice(entries[1], 0, 4), Text("Key "));

  ForEveryFailingWrite(
      "ACTDB", old, [] { RebuildActivities(); },
      [&](bool persistent) {
        const Bytes left = ReadFileBytes("ACTDB._DA");
        if (!persistent && left.size() > 20) {
          EXPECT_EQ(left[20], 1);
        }
        RebuildActivities();
        ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
        EXPECT_EQ(ChainedContents("ACTDB", 2), reference);
        // Whole entries only, each one of the reference's, every one of them
        // at least once (an unreadable record is dumped again when the copy
        // phase starts over).
        EXPECT_EQ(ReportEntriesSeen(ReadFileBytes("ACTDB._MS"), entries),
                  std::vector<bool>(entries.size(), true));
      });
}

}  // namespace
}  // namespace rekey_test
