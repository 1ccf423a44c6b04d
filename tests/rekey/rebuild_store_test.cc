// RebuildStore on the customer database: the copy phase, the hand-over, the
// key phase with duplicates, the report, the restart states and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "appdb/schema.h"
#include "engine/engine.h"
#include "engine/status.h"
#include "platform/dos_calls.h"
#include "platform/heap.h"
#include "rekey/converters.h"
#include "rekey/fix_settings.h"
#include "appdb/record_keys.h"
#include "rekey/rebuild_store.h"
#include "tests/rekey/rekey_fixture.h"

namespace rekey_test {
namespace {

using engine::TreeEntry;
using RebuildStoreTest = RekeyTest;

void RebuildCustomers() {
  engine::KeySpecs specs{};
  const uint16_t count = appdb::FillCustomerKeys(specs);
  rekey::RebuildStore("CUSTDB", 297, count, specs, 297, appdb::BuildCustomerKey,
                      rekey::ConvertCustomer);
}

DataHeader NewHeader(int32_t used, int32_t freeHead = -1, int32_t freeCount = 0) {
  DataHeader h;
  h.usedCount = used;
  h.freeHead = freeHead;
  h.freeCount = freeCount;
  return h;
}

// Row 0 of a fresh CUSTDB._IX: four key headers (page sizes 62 * L + 564 for
// L = 6, 10, 10, 32), each followed by zeros to the end of its page.
Bytes FreshCustomerIndex() {
  const uint32_t sizes[] = {936, 1184, 1184, 2548};
  const uint8_t dups[] = {0, 1, 1, 1};
  Bytes row;
  for (int k = 0; k < 4; ++k) {
    Bytes page(sizes[k], 0);
    Put32(page, 0, -1);     // FreeHead
    Put32(page, 4, 0);      // FreeCount
    Put32(page, 8, 0);      // UsedCount
    Put32(page, 12, sizes[k]);
    Put32(page, 16, 0);     // RootPage
    page[20] = dups[k];
    Put32(page, 22, 0);     // EntryCount
    row.insert(row.end(), page.begin(), page.end());
  }
  return row;
}

TEST_F(RebuildStoreTest, HeaderOnlyDataFileGivesAnEmptyDatabase) {
  // The old header is damaged and says not closed: it is never used.
  DataHeader old = NewHeader(7, 3, 2);
  old.notClosed = 1;
  WriteFileBytes("CUSTDB._DA", HeaderSlot(old));
  WriteFileBytes("CUSTDB._IX", Text("damaged"));
  RebuildCustomers();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(ReadFileBytes("CUSTDB._DA"), HeaderSlot(NewHeader(0)));
  EXPECT_EQ(ReadFileBytes("CUSTDB._IX"), FreshCustomerIndex());
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"CUSTDB._DA", "CUSTDB._IX"}));
}

TEST_F(RebuildStoreTest, PartialLastSlotIsLost) {
  const Bytes a = Customer("000001"), b = Customer("000002");
  WriteFileBytes("CUSTDB._DA", Concat({DataFile(NewHeader(0), {a, b}), Slice(a, 0, 100)}));
  RebuildCustomers();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(ReadFileBytes("CUSTDB._DA"), DataFile(NewHeader(2), {a, b}));
  EXPECT_EQ(ReadStore("CUSTDB", 4).keys[0],
            (std::vector<TreeEntry>{Entry("000001", 1), Entry("000002", 2)}));
}

TEST_F(RebuildStoreTest, LaterOfTwoEqualCustomerNumbersIsReportedAndFreed) {
  const Bytes a = Customer("000001", "AAAA", "X", "first", 1);
  const Bytes b = Customer("000002", "BBBB", "Y", "second", 2);
  const Bytes c = Customer("000001", "CCCC", "Z", "third", 3);
  WriteFileBytes("CUSTDB._DA", DataFile(NewHeader(0), {a, b, c}));
  RebuildCustomers();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;

  EXPECT_EQ(ReadFileBytes("CUSTDB._MS"),
            Concat({Text("Key 000001\r\n"
                         "with Number 1 duplicate!\r\n"
                         "Dump follows\r\n"),
                    c, Text("\r\n")}));
  // Record 3 is on the free chain: its first bytes hold the old head, -1.
  EXPECT_EQ(ReadFileBytes("CUSTDB._DA"), DataFile(NewHeader(3, 3, 1), {a, b, Freed(c, -1)}));
  const StoreContents store = ReadStore("CUSTDB", 4);
  EXPECT_EQ(store.recordCount, 2);
  EXPECT_EQ(store.keys[0], (std::vector<TreeEntry>{Entry("000001", 1), Entry("000002", 2)}));
  EXPECT_EQ(store.keys[1], (std::vector<TreeEntry>{Entry("AAAA      ", 1), Entry("BBBB      ", 2)}));
  EXPECT_EQ(store.keys[3], (std::vector<TreeEntry>{Entry("FIRST", 1), Entry("SECOND", 2)}));
}

// Reads and writes that the host answers in small pieces (as network and
// user-space file systems may) lose no record: the rebuild ends as it does
// with whole transfers.
TEST_F(RebuildStoreTest, ShortTransfersOfTheHostLoseNothing) {
  const Bytes a = Customer("000001", "AAAA", "X", "first", 1);
  const Bytes b = Customer("000002", "BBBB", "Y", "second", 2);
  const Bytes c = Customer("000001", "CCCC", "Z", "third", 3);
  const Bytes d = Customer("000004", "DDDD", "W", "fourth", 4);
  WriteFileBytes("CUSTDB._DA", DataFile(NewHeader(0), {a, b, c, d}));
  platform::Seam.hostPieceLimit = 100;
  RebuildCustomers();
  platform::Seam.hostPieceLimit = 0;
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(ReadFileBytes("CUSTDB._MS"), DuplicateEntry("000001", c));
  EXPECT_EQ(ReadFileBytes("CUSTDB._DA"),
            DataFile(NewHeader(4, 3, 1), {a, b, Freed(c, -1), d}));
  const StoreContents store = ReadStore("CUSTDB", 4);
  EXPECT_EQ(store.recordCount, 3);
  EXPECT_EQ(store.keys[0],
            (std::vector<TreeEntry>{Entry("000001", 1), Entry("000002", 2), Entry("000004", 4)}));
}

// A commit that fails (fsync meeting an I/O error) fails the rebuild with its
// error before the set-aside copy goes; the next run ends as an
// uninterrupted one.
TEST_F(RebuildStoreTest, FailingCommitStopsTheRebuildBeforeTheSetAsideCopyGoes) {
  const Bytes a = Customer("000001"), b = Customer("000002");
  const Bytes old = DataFile(NewHeader(0), {a, b});
  WriteFileBytes("CUSTDB._DA", old);
  {
    platform::ScopedDosCall<int (*)(int16_t)> commit(
        &platform::DosCallTable::commit, [](int16_t) { return platform::kDosGeneralFailure; });
    RebuildCustomers();
  }
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, engine::kDosFailure);
  EXPECT_EQ(ReadFileBytes("CUSTDB._SA"), old);
  engine::ResetStatus();
  RebuildCustomers();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_FALSE(FileThere("CUSTDB._SA"));
  EXPECT_EQ(ReadFileBytes("CUSTDB._DA"), DataFile(NewHeader(2), {a, b}));
  EXPECT_EQ(ReadStore("CUSTDB", 4).keys[0],
            (std::vector<TreeEntry>{Entry("000001", 1), Entry("000002", 2)}));
}

// What the OS held of the index file when the data header's NotClosed byte
// went back to 0 (the index file's writes may wait in user space while the
// store is marked not closed, but not past that moment).
Bytes IndexAtClose;
bool SawClose = false;
void WatchTheClose(int16_t handle, uint32_t position, const void* bytes, uint16_t count) {
  char link[256] = {};
  const std::string fd = "/proc/self/fd/" + std::to_string(handle);
  if (readlink(fd.c_str(), link, sizeof link - 1) <= 0) return;
  const std::string name = link;
  if (name.size() < 10 || name.substr(name.size() - 10) != "CUSTDB._DA") return;
  if (position == 0 && count > 20 && static_cast<const uint8_t*>(bytes)[20] == 0) {
    IndexAtClose = ReadFileBytes("CUSTDB._IX");
    SawClose = true;
  }
}

TEST_F(RebuildStoreTest, TheIndexFileIsWholeWithTheOsBeforeTheStoreIsClosed) {
  std::vector<Bytes> customers;
  for (int i = 0; i < 3000; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%06d", (i * 7919) % 100000);
    customers.push_back(Customer(number, "K" + std::to_string(i % 97), "X", "name " + std::to_string(i)));
  }
  WriteFileBytes("CUSTDB._DA", DataFile(NewHeader(0), customers));
  SawClose = false;
  platform::Seam.onWriteAt = &WatchTheClose;
  RebuildCustomers();
  platform::Seam.onWriteAt = nullptr;
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  ASSERT_TRUE(SawClose);
  EXPECT_TRUE(IndexAtClose == ReadFileBytes("CUSTDB._IX"));
  EXPECT_EQ(ReadStore("CUSTDB", 4).recordCount, 3000);
}

TEST_F(RebuildStoreTest, FreedOldSlotIsCopiedWithoutKeysAndOffTheFreeChain) {
  const Bytes a = Customer("000001"), b = Customer("000003");
  const Bytes freed = Freed(Customer("000002"), 9);
  WriteFileBytes("CUSTDB._DA", DataFile(NewHeader(0, 2, 1), {a, freed, b}));
  RebuildCustomers();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(ReadFileBytes("CUSTDB._DA"), DataFile(NewHeader(3), {a, freed, b}));
  const StoreContents store = ReadStore("CUSTDB", 4);
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(store.keys[k].size(), 2u) << "key " << k + 1;
    EXPECT_EQ(store.keys[k][0].ref, 1);
    EXPECT_EQ(store.keys[k][1].ref, 3);
  }
}

TEST_F(RebuildStoreTest, KeyFourIsTrimmedAndUpperCasedAndBlankFieldsShareTheEmptyKey) {
  struct Case {
    bool addEmptyKeys;
    std::vector<TreeEntry> key4;
  };
  const Case cases[] = {
      {true, {Entry("", 1), Entry("", 3), Entry("\x9A" "BER & CO", 2)}},
      {false, {Entry("\x9A" "BER & CO", 2)}},
  };
  for (const Case& c : cases) {
    rekey::AddEmptyKeys = c.addEmptyKeys;
    WriteFileBytes("CUSTDB._DA", DataFile(NewHeader(0), {Customer("000001", "", "", ""),
                                                         Customer("000002", "", "", "  \x81" "ber & co "),
                                                         Customer("000003", "", "", "")}));
    RebuildCustomers();
    ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
    EXPECT_EQ(ReadStore("CUSTDB", 4).keys[3], c.key4) << c.addEmptyKeys;
  }
}

TEST_F(RebuildStoreTest, NoDataFileAndNoSetAsideCopyGives10410Silently) {
  const RunResult run = RunInChild([] {
    RebuildCustomers();
    _exit(!engine::EngineOk && engine::EngineError == engine::kRebuildNoData ? 0 : 1);
  });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{});
}

TEST_F(RebuildStoreTest, RecordLengthsOutsideTheRangeAreRefusedWithNothingTouched) {
  const Bytes old = DataFile(NewHeader(0), {Customer("000001")});
  WriteFileBytes("CUSTDB._DA", old);
  engine::KeySpecs specs{};
  const uint16_t count = appdb::FillCustomerKeys(specs);
  for (auto [recordLength, oldLength] : {std::pair{65536, 297}, std::pair{297, 65536},
                                         std::pair{297, 0}}) {
    rekey::RebuildStore("CUSTDB", recordLength, count, specs, oldLength,
                        appdb::BuildCustomerKey, rekey::ConvertCustomer);
    EXPECT_FALSE(engine::EngineOk);
    EXPECT_EQ(engine::EngineError, engine::kRebuildLength) << recordLength << " " << oldLength;
  }
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"CUSTDB._DA"});
  EXPECT_EQ(ReadFileBytes("CUSTDB._DA"), old);
}

// The customers of the restart and failure tests: slots 5, 7, 18 and 31
// share a number, one slot is freed.
std::vector<Bytes> SomeCustomers() {
  std::vector<Bytes> slots;
  for (int i = 0; i < 40; ++i) {
    const int number = i % 13 == 5 ? 7 : i;  // 5, 18, 31 repeat number 7
    char n[16];
    snprintf(n, sizeof n, "%06d", number);
    slots.push_back(Customer(n, std::to_string(i % 4), "K3", "name " + std::to_string(i),
                             static_cast<uint8_t>(i)));
  }
  slots[11] = Freed(slots[11], -1);
  return slots;
}

struct Outcome {
  Bytes data, index, report;
};

// The uninterrupted rebuild of the old data file, in a directory of its own.
Outcome Reference(const Bytes& old) {
  std::filesystem::create_directory("ref");
  EXPECT_EQ(chdir("ref"), 0);
  WriteFileBytes("CUSTDB._DA", old);
  RebuildCustomers();
  EXPECT_TRUE(engine::EngineOk) << engine::EngineError;
  Outcome o{ReadFileBytes("CUSTDB._DA"), ReadFileBytes("CUSTDB._IX"),
            ReadFileBytes("CUSTDB._MS")};
  EXPECT_EQ(chdir(".."), 0);
  return o;
}

// A converter that fails (false with the status set, as a failed look-up
// leaves it) ends the rebuild with its code: the old data stays set aside
// whole, for the next run.
TEST_F(RebuildStoreTest, AFailingConverterEndsTheRebuildWithItsCode) {
  const Bytes old = DataFile(NewHeader(0), SomeCustomers());
  WriteFileBytes("CUSTDB._DA", old);
  engine::KeySpecs specs{};
  const uint16_t count = appdb::FillCustomerKeys(specs);
  rekey::RebuildStore("CUSTDB", 297, count, specs, 297, appdb::BuildCustomerKey,
                      [](const uint8_t*, uint8_t*, uint32_t) {
                        engine::Fail(engine::kShortRead);
                        return false;
                      });
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, engine::kShortRead);
  EXPECT_EQ(ReadFileBytes("CUSTDB._SA"), old);
  EXPECT_EQ(ReadFileBytes("CUSTDB._DA").at(20), 1) << "the new store is not marked not closed";
}

TEST_F(RebuildStoreTest, InterruptedCopyPhaseStartsOverFromTheSetAsideCopy) {
  const Bytes old = DataFile(NewHeader(0), SomeCustomers());
  const Outcome reference = Reference(old);
  // The state an interruption of the copy phase leaves: the old data set
  // aside, a partly copied data file, an empty index.
  WriteFileBytes("CUSTDB._SA", old);
  WriteFileBytes("CUSTDB._DA", Slice(reference.data, 0, 297 * 6 + 50));
  WriteFileBytes("CUSTDB._IX", Slice(reference.index, 0, 5852));
  RebuildCustomers();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(ReadFileBytes("CUSTDB._DA"), reference.data);
  EXPECT_EQ(ReadFileBytes("CUSTDB._IX"), reference.index);
  EXPECT_EQ(ReadFileBytes("CUSTDB._MS"), reference.report);
  EXPECT_FALSE(FileThere("CUSTDB._SA"));
}

TEST_F(RebuildStoreTest, ReportIsAppendedToAndLeftAloneWithoutDuplicates) {
  const Bytes earlier = Text("Key 000009\r\nwith Number 1 duplicate!\r\nDump follows\r\n\x1A\r\n");
  WriteFileBytes("CUSTDB._MS", earlier);
  WriteFileBytes("CUSTDB._DA", DataFile(NewHeader(0), {Customer("000001")}));
  RebuildCustomers();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(ReadFileBytes("CUSTDB._MS"), earlier);

  const Bytes dup = Customer("000001", "", "", "", 9);
  WriteFileBytes("CUSTDB._DA", DataFile(NewHeader(0), {Customer("000001"), dup}));
  RebuildCustomers();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(ReadFileBytes("CUSTDB._MS"),
            Concat({earlier, Text("Key 000001\r\nwith Number 1 duplicate!\r\nDump follows\r\n"),
                    dup, Text("\r\n")}));
}

// The report entry of a customer left out: its number is the key.
Bytes CustomerDuplicateEntry(const Bytes& record) {
  return DuplicateEntry(std::string(record.begin() + 4, record.begin() + 10), record);
}

uint8_t NotClosedByte() {
  const Bytes data = ReadFileBytes("CUSTDB._DA");
  return data.size() > 20 ? data[20] : 0xFF;
}

TEST_F(RebuildStoreTest, ReportThatCannotBeWrittenStopsBeforeTheRecordIsRemoved) {
  const Bytes old = DataFile(NewHeader(0), SomeCustomers());
  const Outcome reference = Reference(old);
  WriteFileBytes("CUSTDB._DA", old);
  ASSERT_EQ(mkdir("CUSTDB._MS", 0755), 0);  // cannot be opened: DOS error 5
  RebuildCustomers();
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, 9505);
  EXPECT_EQ(NotClosedByte(), 1);
  // The first duplicate (slot 19) is still a live record of the new file.
  const Bytes data = ReadFileBytes("CUSTDB._DA");
  EXPECT_EQ(Get32(data, 19 * 297), 0);
  ASSERT_EQ(rmdir("CUSTDB._MS"), 0);
  RebuildCustomers();
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(ReadFileBytes("CUSTDB._DA"), reference.data);
  EXPECT_EQ(ReadFileBytes("CUSTDB._MS"), reference.report);
}

// Every write of the rebuild in turn fails once (a failing file call) or
// comes up short from then on (a full disk): the rebuild reports the failure,
// a new data file is left with its NotClosed byte set when the fault allowed
// the write, and the next run ends with the records and keys of the
// uninterrupted run, every left-out record in the report.
TEST_F(RebuildStoreTest, EveryFailingWriteLeavesFilesTheNextRunCompletes) {
  const Bytes old = DataFile(NewHeader(0), SomeCustomers());
  const Outcome reference = Reference(old);
  // Slots 7, 18 and 31 repeat the number of slot 5.
  const std::vector<Bytes> dumps = {CustomerDuplicateEntry(SomeCustomers()[7]),
                                    CustomerDuplicateEntry(SomeCustomers()[18]),
                                    CustomerDuplicateEntry(SomeCustomers()[31])};
  ASSERT_EQ(reference.report, Concat({dumps[0], dumps[1], dumps[2]}));
  ForEveryFailingWrite("CUSTDB", old, RebuildCustomers, [&](bool persistent) {
    EXPECT_TRUE(engine::EngineError == engine::kDiskFull ||
                engine::EngineError == engine::kDosFailure ||
                engine::EngineError == 9500 + 101 || engine::EngineError == 9531)
        << engine::EngineError;
    if (!persistent && FileThere("CUSTDB._DA") && ReadFileBytes("CUSTDB._DA").size() > 20) {
      EXPECT_EQ(NotClosedByte(), 1);
    }
    RebuildCustomers();
    ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
    const StoreContents again = ReadStore("CUSTDB", 4);
    EXPECT_FALSE(FileThere("CUSTDB._SA"));
    // Compare with the reference in its own directory.
    ASSERT_EQ(chdir("ref"), 0);
    const StoreContents expected = ReadStore("CUSTDB", 4);
    ASSERT_EQ(chdir(".."), 0);
    EXPECT_EQ(again.keys, expected.keys);
    // The same dumps, some possibly twice (the interrupted run's and the
    // resuming run's), and nothing else.
    const Bytes report = ReadFileBytes("CUSTDB._MS");
    const size_t size = dumps[0].size();
    ASSERT_EQ(report.size() % size, 0u);
    std::vector<bool> seen(dumps.size(), false);
    for (size_t at = 0; at < report.size(); at += size) {
      const auto it = std::find(dumps.begin(), dumps.end(), Slice(report, at, size));
      ASSERT_NE(it, dumps.end()) << "entry at " << at;
      seen[static_cast<size_t>(it - dumps.begin())] = true;
    }
    EXPECT_EQ(seen, std::vector<bool>(dumps.size(), true));
  });
}

}  // namespace
}  // namespace rekey_test
