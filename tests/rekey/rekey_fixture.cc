// Test support for the fix program (see rekey_fixture.h).
#include "tests/rekey/rekey_fixture.h"

#include <algorithm>
#include <filesystem>

#include "appdb/startup.h"
#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/status.h"
#include "ems/ems_heap.h"
#include "platform/dos_calls.h"
#include "platform/heap.h"
#include "rekey/fix_settings.h"
#include "varrec/chained_records.h"
#include "varrec/section_buffer.h"

namespace rekey_test {
namespace {

// Read before any test changes it (DataFixMode is constant-initialised).
const bool InitialDataFixMode = rekey::DataFixMode;

}  // namespace

namespace {

// Writes only b[from, to), but derives each byte from its absolute index, so the same seed gives
// the same byte at an offset wherever the range starts.
void Pattern(Bytes& b, size_t from, size_t to, uint8_t seed) {
  // Includes 0, CR, LF and Ctrl-Z among its bytes.
  static constexpr uint8_t kSpecial[] = {0x00, 0x0D, 0x0A, 0x1A, 0xFF, 0x80};
  for (size_t i = from; i < to; ++i) {
    // Since 31 and 11 share no factor, a special byte comes at every 11th index. With seed 1,
    // index 9 gives k = 286, divisible by 11, and 286 % 6 = 4 picks 0xFF; index 4 gives k = 131,
    // and 131 % 26 = 1 picks 'b'.
    const size_t k = i * 31 + seed * 7;
    b[i] = (k % 11 == 0) ? kSpecial[k % 6] : static_cast<uint8_t>('a' + k % 26);
  }
}

}  // namespace

Bytes Customer(std::string_view number, std::string_view key2, std::string_view key3,
               std::string_view key4, uint8_t seed) {
  Bytes r(297, 0);
  // The pattern goes in first and the fields are laid over it; the other order would wipe out the
  // keys. It survives at 30 to 50 and from 83 to the end.
  Pattern(r, 4, 297, seed);
  Put32(r, 0, 0);
  const Bytes n = Field(number, 6), k2 = Field(key2, 10), k3 = Field(key3, 10),
              k4 = Field(key4, 32);
  std::copy(n.begin(), n.end(), r.begin() + 4);
  std::copy(k2.begin(), k2.end(), r.begin() + 10);
  std::copy(k3.begin(), k3.end(), r.begin() + 20);
  std::copy(k4.begin(), k4.end(), r.begin() + 51);
  return r;
}

// Takes the record by value, so the caller's live image is untouched. Only the first four bytes
// change; the old keys stay readable in the freed slot.
Bytes Freed(Bytes record, int32_t link) {
  Put32(record, 0, link);
  return record;
}

Bytes Note(size_t n, uint8_t seed) {
  Bytes note(n);
  Pattern(note, 0, n, seed);
  return note;
}

Bytes Activity(std::string_view key16, std::string_view text, const Bytes& note,
               int claimedNote) {
  Bytes r(92, 0);
  const Bytes k = Field(key16, 16), t = Field(text, 60);
  std::copy(k.begin(), k.end(), r.begin() + 4);
  std::copy(t.begin(), t.end(), r.begin() + 20);
  // Ten digits, '0' at 80 to '9' at 89, fill the gap between the text and the note length.
  for (size_t i = 80; i < 90; ++i) r[i] = static_cast<uint8_t>('0' + i % 10);
  // Only a negative claimedNote means the true size; 0 is itself a claim, of no note, even when
  // note bytes follow.
  Put16(r, 90, claimedNote < 0 ? static_cast<uint32_t>(note.size())
                               : static_cast<uint32_t>(claimedNote));
  r.insert(r.end(), note.begin(), note.end());
  return r;
}

// Example with s = 512, after = 10 and a record of 1200 bytes: the head takes 506 bytes and the
// chunks 505 and 189, so m = 2. Record 11 holds the last chunk with link 0, record 12 the first
// chunk with link 11, and record 13 the head with link 12. s must be greater than 7, or the chunk
// loop could not advance.
std::vector<Bytes> NewChain(const Bytes& record, int32_t after, int32_t* head, uint32_t s) {
  // Both kinds of section end in a two-byte length and a four-byte link; a continuation also gives
  // up its first byte to the marker 1, hence one byte less room.
  const uint32_t headRoom = s - 6, room = s - 7;
  std::vector<Bytes> chunks;  // the tail's chunks, first to last
  // A record that fits in the head, up to and including headRoom bytes, yields no chunks; m is
  // then 0 and the head's link is 0.
  for (size_t at = headRoom; at < record.size(); at += room) {
    chunks.push_back(Slice(record, at, std::min<size_t>(room, record.size() - at)));
  }
  const int32_t m = static_cast<int32_t>(chunks.size());
  // Chunk i (0-based) is written as record after + m - i.
  std::vector<Bytes> slots(static_cast<size_t>(m) + 1);
  for (int32_t i = 0; i < m; ++i) {
    Bytes slot(s, 0);
    slot[0] = 1;
    std::copy(chunks[i].begin(), chunks[i].end(), slot.begin() + 1);
    Put16(slot, s - 6, static_cast<uint32_t>(chunks[i].size()));
    // Each chunk links to the one after it in the record, which has the next lower record number;
    // the last chunk gets 0.
    Put32(slot, s - 4, i + 1 < m ? after + m - (i + 1) : 0);
    slots[static_cast<size_t>(m - 1 - i)] = slot;
  }
  Bytes h(s, 0);
  const size_t headBytes = std::min<size_t>(headRoom, record.size());
  // The head has no marker byte: the record's own first bytes, its status, stand at offset 0.
  std::copy_n(record.begin(), headBytes, h.begin());
  Put16(h, s - 6, static_cast<uint32_t>(headBytes));
  Put32(h, s - 4, m > 0 ? after + m : 0);
  slots[static_cast<size_t>(m)] = h;
  *head = after + m + 1;
  return slots;
}

void RekeyTest::SetUp() {
  ASSERT_TRUE(temp_.MakeAndEnter("/tmp/rekey_test_XXXXXX"));
  // The program-wide state is as at program start (the base fixture's
  // reset); the tests switch the data-fix mode on where they need it,
  // whatever the build's.
  rekey::DataFixMode = false;
  ems::EMSHeapUnitStart();
  engine::EngineUnitStart();
  varrec::VarRecUnitStart();
  StartEngine();
}

// The flag makes a second call harmless, and tells TearDown whether there is an engine to shut
// down, for instance when SetUp stopped at its first assertion.
void RekeyTest::StartEngine() {
  if (started_) return;
  started_ = true;
  int32_t pool = 0, heap = 0;
  appdb::DatabaseStartUp(&pool, &heap, 1024);
}

void RekeyTest::TearDown() {
  // The shutdown comes before leaving the directory, while relative file names still lead to the
  // test's own files.
  if (started_) appdb::DatabaseShutDown();
  temp_.Leave();
}

engine::TreeEntry Entry(std::string_view key, engine::RecRef ref) {
  return engine::TreeEntry{std::string(key), ref};
}

StoreContents ReadStore(std::string_view name, int keyCount) {
  StoreContents contents;
  engine::RecordStore* store = nullptr;
  engine::OpenStore(&store, name, false, false, false, false);
  EXPECT_TRUE(engine::EngineOk) << name << " does not open: " << engine::EngineError;
  // EXPECT does not leave the function, so this return keeps the calls below from using a store
  // that did not open. The caller gets empty contents and a record count of 0.
  if (!engine::EngineOk) return contents;
  contents.recordCount = engine::RecordCount(store);
  for (int k = 1; k <= keyCount; ++k) {
    EXPECT_EQ(engine::CheckTree(store, k), "") << name << " key " << k;
    std::string error;
    contents.keys.push_back(engine::ListEntries(store, k, &error));
    EXPECT_EQ(error, "") << name << " key " << k;
  }
  engine::CloseStore(&store);
  EXPECT_TRUE(engine::EngineOk) << engine::EngineError;
  return contents;
}

ChainedStoreContents ChainedContents(std::string_view name, int keyCount) {
  ChainedStoreContents contents;
  engine::RecordStore* store = nullptr;
  engine::OpenStore(&store, name, false, false, false, false);
  EXPECT_TRUE(engine::EngineOk) << name << " does not open: " << engine::EngineError;
  if (!engine::EngineOk) return contents;
  // One buffer serves all records, so after a read only its first length bytes belong to the
  // current one; the rest may be left from a longer record.
  std::vector<uint8_t> buffer(65520);
  for (int k = 1; k <= keyCount; ++k) {
    EXPECT_EQ(engine::CheckTree(store, k), "") << name << " key " << k;
    std::string error;
    // Added before the listing, so that a key without entries still has its place and contents[k -
    // 1] stays the list of key k.
    contents.emplace_back();
    for (const engine::TreeEntry& e : engine::ListEntries(store, k, &error)) {
      const uint16_t length = varrec::ReadChainedRecord(store, e.ref, buffer.data());
      EXPECT_TRUE(engine::EngineOk) << engine::EngineError;
      contents.back().emplace_back(e.key, Bytes(buffer.begin(), buffer.begin() + length));
    }
    EXPECT_EQ(error, "");
  }
  engine::CloseStore(&store);
  EXPECT_TRUE(engine::EngineOk) << engine::EngineError;
  return contents;
}

void ForEveryFailingWrite(std::string_view store, const Bytes& old,
                          const std::function<void()>& rebuild,
                          const std::function<void(bool persistent)>& afterFailure) {
  const std::string name(store);
  struct Mode {
    platform::IoSeam::Fault fault;
    bool persistent;
  };
  for (const Mode mode : {Mode{platform::IoSeam::Fault::kFail, false},
                          Mode{platform::IoSeam::Fault::kShort, true}}) {
    // There is no upper bound: the loop finds the number of writes by itself. If a rebuild makes 5
    // writes, n = 0 to 4 fire and n = 5 does not, which ends the mode after one run that must
    // succeed.
    for (int64_t n = 0;; ++n) {
      SCOPED_TRACE("write " + std::to_string(n) + (mode.persistent ? " disk full" : " fails"));
      for (const char* ext : {"._IX", "._MS", "._SA"}) std::filesystem::remove(name + ext);
      WriteFileBytes(name + "._DA", old);
      // The counter runs on across runs, so only its growth during this rebuild is compared with
      // n.
      const uint64_t before = platform::Seam.writes;
      platform::ArmWriteFault(n, mode.fault, mode.persistent);
      rebuild();
      // Disarmed before the checks, so that writes made by afterFailure do not meet the fault.
      platform::DisarmWriteFault();
      const bool fired = platform::Seam.writes - before > static_cast<uint64_t>(n);
      // Every write counts: none of them fails without failing the rebuild.
      ASSERT_EQ(engine::EngineOk, !fired) << engine::EngineError;
      if (!fired) break;
      afterFailure(mode.persistent);
      // A failed ASSERT inside afterFailure returns only from that callback; without this test the
      // loop would go on with further writes.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

Bytes DuplicateEntry(std::string_view key, const Bytes& record) {
  // The record is dumped raw and may hold CR LF itself, so a report cannot be split at line ends;
  // the readers below compare whole entry images instead.
  return Concat({Text("Key " + std::string(key) + "\r\nwith Number 1 duplicate!\r\nDump follows\r\n"),
                 record, Text("\r\n")});
}

namespace {

// The entry that starts at `at` whole, or entries.size().
size_t WholeEntryAt(const Bytes& report, size_t at, const std::vector<Bytes>& entries) {
  // The first match wins, so of two identical entries only the earlier is ever reported. The size
  // test comes first to keep the comparison inside the report.
  for (size_t e = 0; e < entries.size(); ++e) {
    if (at + entries[e].size() <= report.size() &&
        std::equal(entries[e].begin(), entries[e].end(), report.begin() + static_cast<long>(at))) {
      return e;
    }
  }
  return entries.size();
}

// The length of a torn entry at `at`: a prefix of an entry, in which the
// parts of writes a power loss did not keep read as zeros (a later write
// that it kept made the file longer; a proper prefix when nothing was lost
// in it), that the end of the report or a whole entry follows; 0 when
// there is none.
size_t TornEntryAt(const Bytes& report, size_t at, const std::vector<Bytes>& entries) {
  for (const Bytes& entry : entries) {
    bool lost = false;
    for (size_t n = 1; n <= entry.size() && at + n <= report.size(); ++n) {
      if (report[at + n - 1] != entry[n - 1]) {
        // A differing byte is accepted only if it reads as zero. For an entry "Key!" and a report
        // ending in "K", 0, "y", the zero sets lost and the result is 3.
        if (report[at + n - 1] != 0) break;
        lost = true;
      }
      // A full-length match without a loss is a whole entry, not a torn one. With a loss, even the
      // full length may count as torn.
      if (n == entry.size() && !lost) break;
      if (at + n == report.size() || WholeEntryAt(report, at + n, entries) < entries.size()) {
        return n;
      }
    }
  }
  return 0;
}

}  // namespace

std::vector<bool> ReportEntriesSeen(const Bytes& report, const std::vector<Bytes>& entries,
                                    bool failOnStray, bool tornAllowed) {
  // Entries must not be empty: one would match everywhere without moving at forward, and the loop
  // would not end.
  std::vector<bool> seen(entries.size(), false);
  for (size_t at = 0; at < report.size();) {
    const size_t e = WholeEntryAt(report, at, entries);
    if (e < entries.size()) {
      seen[e] = true;
      at += entries[e].size();
      continue;
    }
    // Tried only after the whole match fails, so an intact entry is never passed over as torn.
    const size_t torn = tornAllowed ? TornEntryAt(report, at, entries) : 0;
    if (torn > 0) {
      at += torn;
      continue;
    }
    // Discards the entries already found as well, so a caller sees either a fully readable report
    // or nothing seen.
    if (!failOnStray) return std::vector<bool>(entries.size(), false);
    ADD_FAILURE() << "no whole entry at " << at << " of " << report.size();
    break;
  }
  return seen;
}

// Customers that pass the data-fix checks (a full number and key 2, a name
// of three characters or more), so that the transcripts and stores of a
// build with DataFixMode on differ only by that mode's own lines.
std::vector<Bytes> Customers(int count) {
  std::vector<Bytes> slots;
  for (int i = 0; i < count; ++i) {
    char n[16];
    // Six characters fill the number field exactly for i up to 99999. The seed wraps at 256, but
    // the numbers still differ.
    snprintf(n, sizeof n, "C%05d", i);
    slots.push_back(Customer(n, "SECONDKEY2", "K3", "name", static_cast<uint8_t>(i)));
  }
  return slots;
}

// Activities of valid dates whose customers are among Customers(customers).
Bytes Activities(int count, int customers) {
  ChainedFile file;
  int32_t slot = 1;
  for (int i = 0; i < count; ++i) {
    char key[32];
    // Makes exactly 16 characters while i is below 1000: with 12 customers, i = 30 gives
    // C00006960103A030. Days stay within 1 to 28, and customers must not be 0.
    snprintf(key, sizeof key, "C%05d9601%02dA%03d", i % customers, 1 + i % 28, i);
    // Note lengths go 0, 211, 422 and so on, below 1200, so the records vary from 92 bytes to
    // nearly 1300.
    const Bytes r = Activity(key, "call " + std::to_string(i), Note((i * 211) % 1200));
    file.PutRecord(r, file.NextSlots(r.size(), &slot));
  }
  return file.Build();
}

std::string DialogueHead() {
  // Ends without a newline, since the program waits there for the answer; text expected after it
  // has to bring its own, as kVerifyLine does.
  return "Corvane Database Fix Version 2.01\n"
         "\n"
         "Copyright (c) 2026 the Corvane maintainers.\n"
         "Rebuilds the customer and activity databases from their data files.\n"
         "\n"
         "\n"
         "\n"
         "**** W A R N I N G ****\n"
         "\n"
         "This process may take a little while to complete\n"
         "And once the process starts YOU MUST NOT ABORT it.\n"
         "\n"
         "Have you ?\n"
         "\n"
         "   1 - Made Back-up copies of CV database files\n"
         "\n"
         "   2 - Verified there is enough FREE DISK SPACE\n"
         "\n"
         "If you have not do not continue.\n"
         "\n"
         "Do you want to continue (Y/N) ?";
}

std::string FixSummary(int customerRejects, int activityRejects) {
  return "Logged ERROR Records.\n"
         "\n"
         "Customer records not convert:" + std::to_string(customerRejects) + "\n"
         "Activity records not convert:" + std::to_string(activityRejects) + "\n";
}

// Answers from the value saved at start-up, because SetUp switches rekey::DataFixMode off for the
// test process.
bool BuiltWithDataFixMode() { return InitialDataFixMode; }

std::string BuiltVerifyLine() { return BuiltWithDataFixMode() ? kVerifyLine : ""; }

std::string BuiltFixSummary() { return BuiltWithDataFixMode() ? FixSummary(0, 0) : ""; }

}  // namespace rekey_test
