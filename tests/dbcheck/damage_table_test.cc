// The table of damages: one row per kind of problem, each written byte by
// byte into a sound store (the empty stores of dbmake, or stores rebuilt by
// rekey), each expecting exactly its kind of problem in that store, the
// other store sound, and exit code 1. A row without a kind is a finding that
// is no damage: the store stays sound with its note, and the exit code is 0.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/dbcheck/dbcheck_fixture.h"

namespace dbcheck_test {
namespace {

// A row picks its starting store by what its damage needs: kEmpty holds no records, so an appended
// slot gets number 1, while kRebuilt supplies records, chains and trees to break.
enum class Base { kEmpty, kRebuilt };

// Joins two bytes with the low one first, so 0x3E 0x00 reads as 62. The at() calls throw when the
// position lies beyond the image, instead of reading past it.
uint32_t Get16(const Bytes& b, size_t at) { return b.at(at) | (b.at(at + 1) << 8); }

// Key headers lie in row 0, each at its key's base within the row. They start with the same three
// counters as a data file header, so kFreeHeadAt, kFreeCountAt and kUsedCountAt serve as field
// offsets here too.
int32_t KeyField(const FileImage& ix, const IndexLayout& l, int k, size_t field) {
  return Get32(ix.bytes, l.Base(k) + field);
}
void SetKeyField(FileImage& ix, const IndexLayout& l, int k, size_t field, int64_t v) {
  Put32(ix.bytes, l.Base(k) + field, v);
}
// The root page of key k (an inner page in the rebuilt customer store) and
// its leftmost child (a leaf).
int32_t Root(const FileImage& ix, const IndexLayout& l, int k) {
  return KeyField(ix, l, k, kRootPageAt);
}
// Reads the link behind the root's two-byte item count and goes down one level only. It therefore
// needs a tree of exactly two levels; 100 customers give that, since a page holds at most 62
// items.
int32_t LeftmostLeaf(const FileImage& ix, const IndexLayout& l, int k) {
  return Get32(ix.bytes, l.Page(k, Root(ix, l, k)) + 2);
}
// Item i's child link (at 4 in the item).
size_t ChildAt(const IndexLayout& l, int k, int32_t page, int i) { return l.Item(k, page, i) + 4; }

// Hands the test's directory to the damage functions, which have no access to the fixture. Open
// returns a copy in memory, so a change reaches dbcheck only after Save.
struct Dir {
  std::string path;
  FileImage Open(const std::string& name) const { return FileImage(path, name); }
};

// ---- the data file -----------------------------------------------------------

void Journal(const Dir& d, const std::string& name, const Bytes& bytes) {
  test_support::WriteFileBytes(d.path + "/" + name, bytes);
}

// Adds the slot and raises UsedCount together, so file size and header still agree and the row
// does not also report data-size. The slot must have the store's record length; its number is the
// new UsedCount.
void AppendSlot(FileImage& f, const Bytes& slot) {
  f.bytes.insert(f.bytes.end(), slot.begin(), slot.end());
  Put32(f.bytes, kUsedCountAt, Get32(f.bytes, kUsedCountAt) + 1);
}

// The four zero bytes mark the slot as a live record, and the number follows at offset 4, where
// key 1 takes its six characters. The other fields stay blank.
Bytes LiveCustomer(const std::string& number) {
  Bytes r(kCustomerSlot, ' ');
  std::memset(r.data(), 0, 4);
  std::memcpy(&r[4], number.data(), number.size());
  return r;
}

// Builds a complete record of one section: zero bytes for a live head, the 16-character key at 4,
// a count of 100 at offset 506 and a next link of 0 at 508. Nothing about its chain is wrong, so
// only its absence from the index can be reported.
Bytes LiveActivityHead(const std::string& key) {
  Bytes s(kSection, ' ');
  std::memset(s.data(), 0, 4);
  std::memcpy(&s[4], key.data(), key.size());
  Put16(s, kSection - 6, 100);
  Put32(s, kSection - 4, 0);
  return s;
}

// A chain with continuations, and one of a head alone.
Chain LongChain(const Bytes& data) {
  // Takes the first chain with two or more continuations. In the rebuilt store the activity with i
  // = 3 is long enough: 92 + 933 = 1025 bytes, more than the 506 of a head and 505 of one
  // continuation.
  for (const Chain& c : Chains(data)) {
    if (c.continuations.size() >= 2) return c;
  }
  ADD_FAILURE() << "no record of three sections";
  return {};
}
// Heads are numbered from 1, so the default of 0 accepts the first record of one section; a larger
// value skips the heads up to and including that slot.
Chain ShortChain(const Bytes& data, int32_t after = 0) {
  for (const Chain& c : Chains(data)) {
    if (c.continuations.empty() && c.head > after) return c;
  }
  ADD_FAILURE() << "no record of one section";
  return {};
}
// Heads and continuations both end in count(2) and next(4), so these two offsets fit either kind.
// For slot 3 the next link is at 3 * 512 + 508 = 2044 and the count at 2042.
size_t NextAt(int32_t slot) { return static_cast<size_t>(slot) * kSection + kSection - 4; }
size_t CountAt(int32_t slot) { return static_cast<size_t>(slot) * kSection + kSection - 6; }

struct Row {
  const char* name;
  Base base;
  const char* store;  // the store that must show the problem
  // A plain function pointer, so the lambdas in the table cannot capture anything and reach the
  // files through Dir alone.
  void (*damage)(const Dir&);
  const char* kind;      // nullptr: no problem, only the note below
  int64_t deletedSlots = 0;  // the note of deleted records left off the free chain
};

// Each damage keeps the other counters and links consistent where a second kind of problem would
// otherwise appear, because the test compares the whole set of kinds. A new row needs the same
// care.
const Row kRows[] = {
    {"JournalWithImages", Base::kEmpty, "ACTDB",
     [](const Dir& d) {
       // Starts with the same zero byte as the clean journal below, but has more bytes behind it.
       // Both rows expect the kind journal, so a journal that holds only that byte is a finding as
       // well.
       Journal(d, "ACTDB._DI", Bytes{0, 0xE8, 0x03, 0, 0});
     },
     "journal"},
    {"CleanJournal", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) { Journal(d, "CUSTDB._DI", Bytes{0}); }, "journal"},
    {"NotClosed", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       f.bytes[kNotClosedAt] = 1;
       f.Save();
     },
     "not-closed"},
    {"NotClosedRebuilt", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       f.bytes[kNotClosedAt] = 1;
       f.Save();
     },
     "not-closed"},
    {"UsedCountBelowZero", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       Put32(f.bytes, kUsedCountAt, -1);
       f.Save();
     },
     "data-header"},
    {"FreeCountAboveUsedCount", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       // One more than the number of slots in use, a count that no free chain could reach.
       Put32(f.bytes, kFreeCountAt, Get32(f.bytes, kUsedCountAt) + 1);
       f.Save();
     },
     "data-header"},
    {"DataFileLonger", Base::kEmpty, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       // A whole slot is added without raising UsedCount, so the file is longer than its header
       // says although its size is still a multiple of the record length.
       f.bytes.resize(f.bytes.size() + kSection, 0);
       f.Save();
     },
     "data-size"},
    {"DataFileCutShort", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       // 100 bytes are less than a customer slot of 297, so the cut falls inside the last record.
       f.bytes.resize(f.bytes.size() - 100);
       f.Save();
     },
     "data-size"},
    {"FreeCountWrong", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       // A count of 1 is within UsedCount, so the header passes by itself and the error shows only
       // when the chain is followed and counted.
       Put32(f.bytes, kFreeCountAt, 1);
       f.Save();
     },
     "free-chain"},
    {"FreeLinkOutOfRange", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       Bytes slot(kCustomerSlot, 0x41);
       Put32(slot, 0, 7);  // the only slot is 1
       AppendSlot(f, slot);
       Put32(f.bytes, kFreeHeadAt, 1);
       Put32(f.bytes, kFreeCountAt, 1);
       f.Save();
     },
     "free-chain"},
    {"FreeChainLoops", Base::kEmpty, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       Bytes slot(kSection, 0x41);
       // Slot 1 links to slot 2 and slot 2 back to slot 1. Both links are in range and the count
       // of 2 matches the slots, which leaves the missing end of the chain as the only error.
       Put32(slot, 0, 2);
       AppendSlot(f, slot);
       Put32(slot, 0, 1);
       AppendSlot(f, slot);
       Put32(f.bytes, kFreeHeadAt, 1);
       Put32(f.bytes, kFreeCountAt, 2);
       f.Save();
     },
     "free-chain"},
    {"DeletedRecordOffTheFreeChain", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       Bytes slot(kCustomerSlot, 0x41);
       // The slot is not live because its first four bytes are not zero, but FreeHead and
       // FreeCount are left alone, so no chain leads to it. That is counted in deletedSlots and is
       // not damage.
       Put32(slot, 0, -1);
       AppendSlot(f, slot);
       f.Save();
     },
     nullptr, 1},
    {"DeletedRecordsOffTheFreeChainRebuilt", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       Bytes slot(kCustomerSlot, 0x41);
       Put32(slot, 0, -1);
       AppendSlot(f, slot);
       // A link far out of range is harmless here because the slot is not on the free chain; in
       // FreeLinkOutOfRange the chain reaches such a link and it is damage. Both appended slots
       // count, hence the 2.
       Put32(slot, 0, 0x41414141);
       AppendSlot(f, slot);
       f.Save();
     },
     nullptr, 2},
    {"LostSection", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       Bytes slot(kSection, 0x41);
       // A first byte of 1 marks a continuation. Its count of 10 and next link of 0 are valid, so
       // the only thing wrong is that no head leads to it.
       slot[0] = 1;
       Put16(slot, kSection - 6, 10);
       Put32(slot, kSection - 4, 0);
       AppendSlot(f, slot);
       f.Save();
     },
     "lost-slot"},
    {"ChainLinkOutOfRange", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       const Chain c = LongChain(f.bytes);
       Put32(f.bytes, NextAt(c.continuations.back()), Get32(f.bytes, kUsedCountAt) + 10);
       f.Save();
     },
     "chain-link"},
    {"ChainLoops", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       const Chain c = LongChain(f.bytes);
       // The last continuation points back to the first, so the loop stays within one record and
       // no other record's sections are involved.
       Put32(f.bytes, NextAt(c.continuations.back()), c.continuations.front());
       f.Save();
     },
     "chain-loop"},
    {"HeadCountBeyondItsData", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       // A head has room for 512 - 6 = 506 data bytes; 507 is the smallest count that does not
       // fit.
       Put16(f.bytes, CountAt(LongChain(f.bytes).head), kSection - 5);
       f.Save();
     },
     "section-count"},
    {"EmptyRecord", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       Put16(f.bytes, CountAt(ShortChain(f.bytes).head), 0);
       f.Save();
     },
     "record-length"},
    {"SectionOfTwoRecords", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       const Chain longer = LongChain(f.bytes);
       // The one-section record now continues into the long record's first continuation, which two
       // heads then reach. The long chain itself stays unchanged.
       Put32(f.bytes, NextAt(ShortChain(f.bytes).head), longer.continuations.front());
       f.Save();
     },
     "shared-section"},
    // ---- the index file --------------------------------------------------------
    {"DuplicatesFlagCleared", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       // Key 2 starts at 936 in the row, behind key 1's page of 62 * 6 + 564 bytes, so the flag is
       // at byte 956 of the file.
       ix.bytes[CustomerIndex().Base(2) + kDuplicatesAt] = 0;
       ix.Save();
     },
     "key-header"},
    {"DuplicatesFlagSetOnUniqueKey", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("ACTDB._IX");
       ix.bytes[ActivityIndex().Base(1) + kDuplicatesAt] = 1;
       ix.Save();
     },
     "key-header"},
    {"IndexCutInKeyHeaders", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       // Row 0 of this index is 5852 bytes long, so 100 bytes end within the header page of key 1.
       ix.bytes.resize(100);
       ix.Save();
     },
     "index-size"},
    {"IndexLastRowCut", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       ix.bytes.resize(ix.bytes.size() - CustomerIndex().RowSize());
       ix.Save();
     },
     "index-size"},
    {"ChildLinkOutOfRange", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       Put32(ix.bytes, ChildAt(l, 1, Root(ix, l, 1), 1), 99999);
       ix.Save();
     },
     "page-link"},
    {"PageReachedTwice", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       // Item 1 of the root now leads to the same leaf as the leftmost link. The leaf it led to
       // before is out of reach, yet the row expects page-twice alone.
       Put32(ix.bytes, ChildAt(l, 1, Root(ix, l, 1), 1), LeftmostLeaf(ix, l, 1));
       ix.Save();
     },
     "page-twice"},
    {"TooManyItems", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       // A page has room for exactly 62 items: for key 4, 6 + 62 * (32 + 9) = 2548 bytes, the full
       // page size. 63 is the first count that cannot be right.
       Put16(ix.bytes, l.Page(4, Root(ix, l, 4)), 63);
       ix.Save();
     },
     "page-items"},
    {"LeafWithoutItems", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       Put16(ix.bytes, l.Page(2, LeftmostLeaf(ix, l, 2)), 0);
       ix.Save();
     },
     "page-items"},
    {"KeyWithoutItsZeroByte", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("ACTDB._IX");
       const IndexLayout& l = ActivityIndex();
       const size_t key = l.Item(1, Root(ix, l, 1), 1) + 8;
       std::memset(&ix.bytes[key], 'Z', 17);  // 16 characters and no zero byte
       ix.Save();
     },
     "page-items"},
    {"ItemsSwapped", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       const int32_t leaf = LeftmostLeaf(ix, l, 3);
       const size_t a = l.Item(3, leaf, 1);
       const size_t b = l.Item(3, leaf, 2);
       // Whole items of 19 bytes change places, record reference and key together. Each entry
       // still matches its record, and only the order is broken.
       std::swap_ranges(ix.bytes.begin() + a, ix.bytes.begin() + b, ix.bytes.begin() + b);
       ix.Save();
     },
     "key-order"},
    {"InnerPageWithoutChild", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       // A link of 0 means no child, as in a leaf, while the leftmost link of the same page still
       // leads down. The branches then end at different depths.
       Put32(ix.bytes, ChildAt(l, 1, Root(ix, l, 1), 1), 0);
       ix.Save();
     },
     "leaf-depth"},
    {"EntryCountOneMore", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       SetKeyField(ix, l, 2, kEntryCountAt, KeyField(ix, l, 2, kEntryCountAt) + 1);
       ix.Save();
     },
     "entry-count"},
    {"EntriesInEmptyTree", Base::kEmpty, "ACTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("ACTDB._IX");
       SetKeyField(ix, ActivityIndex(), 2, kEntryCountAt, 5);
       ix.Save();
     },
     "entry-count"},
    {"FreePageCountWrong", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       SetKeyField(ix, CustomerIndex(), 3, kFreeCountAt, 1);
       ix.Save();
     },
     "free-pages"},
    {"FreePageOutOfRange", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       // The empty index has row 0 only, so page 1 does not exist.
       SetKeyField(ix, CustomerIndex(), 1, kFreeHeadAt, 1);
       ix.Save();
     },
     "free-pages"},
    {"FreePageInTree", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       SetKeyField(ix, l, 2, kFreeHeadAt, LeftmostLeaf(ix, l, 2));
       // The count is set to match a chain of one page, so the conflict is that the page is free
       // and in use by the tree at once.
       SetKeyField(ix, l, 2, kFreeCountAt, 1);
       ix.Save();
     },
     "free-pages"},
    {"LeakedPage", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       // The file grows by a full row, since a page number covers one page of each key. Only key 1
       // counts the new page as used, and neither its tree nor its free chain leads there.
       ix.bytes.resize(ix.bytes.size() + l.RowSize(), 0);
       SetKeyField(ix, l, 1, kUsedCountAt, 1);
       ix.Save();
     },
     "leaked-page"},
    {"LeakedPageRebuilt", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("ACTDB._IX");
       const IndexLayout& l = ActivityIndex();
       ix.bytes.resize(ix.bytes.size() + l.RowSize(), 0);
       SetKeyField(ix, l, 2, kUsedCountAt, KeyField(ix, l, 2, kUsedCountAt) + 1);
       ix.Save();
     },
     "leaked-page"},
    // ---- records against keys ---------------------------------------------------
    {"RecordWithoutEntries", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       AppendSlot(f, LiveCustomer("C77777"));
       f.Save();
     },
     "missing-entry"},
    {"ActivityWithoutEntries", Base::kEmpty, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       AppendSlot(f, LiveActivityHead("C00001960101A001"));
       f.Save();
     },
     "missing-entry"},
    {"EntryTwice", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       const int32_t leaf = LeftmostLeaf(ix, l, 2);
       const uint32_t n = Get16(ix.bytes, l.Page(2, leaf));
       // The copy below needs room for one more item on the page. A failed ASSERT leaves only this
       // lambda; the test body notices it through HasFatalFailure.
       ASSERT_LT(n, 62u);
       // Copies the last item (10 + 9 = 19 bytes) behind itself, so the keys stay in order. The
       // page's item count and the key's entry count rise with it, or page and header would
       // disagree with the tree.
       std::copy_n(ix.bytes.begin() + l.Item(2, leaf, n), 19,
                   ix.bytes.begin() + l.Item(2, leaf, n + 1));
       Put16(ix.bytes, l.Page(2, leaf), n + 1);
       SetKeyField(ix, l, 2, kEntryCountAt, KeyField(ix, l, 2, kEntryCountAt) + 1);
       ix.Save();
     },
     "duplicate-entry"},
    {"EntriesOfFreedRecord", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       const int32_t last = Get32(f.bytes, kUsedCountAt);
       // UsedCount is also the number of the last slot. That record becomes a proper free chain of
       // one, with -1 as its end, so the data file is sound and only the index entries still point
       // to it.
       Put32(f.bytes, static_cast<size_t>(last) * kCustomerSlot, -1);
       Put32(f.bytes, kFreeHeadAt, last);
       Put32(f.bytes, kFreeCountAt, 1);
       f.Save();
     },
     "dangling-entry"},
    {"RecordKeyChanged", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       // Overwrites the field at offset 20 of slot 1, which OldCustomers fills with the K3 values.
       // The index keeps the old value.
       std::memcpy(&f.bytes[kCustomerSlot + 20], "ZZZZZZZZZZ", 10);
       f.Save();
     },
     "wrong-key"},
    {"ActivityTextChanged", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       const Chain c = ShortChain(f.bytes);
       // Changes the start of the text at offset 20 and leaves the 16-character key at offset 4 as
       // it was, so the entry for the text no longer matches.
       std::memcpy(&f.bytes[static_cast<size_t>(c.head) * kSection + 20], "changed", 7);
       f.Save();
     },
     "wrong-key"},
    {"UniqueKeyShared", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       FileImage f = d.Open("CUSTDB._DA");
       const IndexLayout& l = CustomerIndex();
       const int32_t leaf = LeftmostLeaf(ix, l, 1);
       const size_t first = l.Item(1, leaf, 1);
       const size_t second = l.Item(1, leaf, 2);
       const int32_t a = Get32(ix.bytes, first);
       const int32_t b = Get32(ix.bytes, second);
       // Record b and its entry get record a's number.
       std::copy_n(f.bytes.begin() + a * kCustomerSlot + 4, 6,
                   f.bytes.begin() + b * kCustomerSlot + 4);
       std::copy_n(ix.bytes.begin() + first + 8, 7, ix.bytes.begin() + second + 8);
       ix.Save();
       f.Save();
     },
     "shared-unique-key"},
};

// GoogleTest finds this function by the type's namespace and prints the row's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class DamageTableTest : public DbcheckTest, public ::testing::WithParamInterface<Row> {};

TEST_P(DamageTableTest, ReportsExactlyItsProblem) {
  const Row& row = GetParam();
  if (row.base == Base::kEmpty) {
    MakeEmptyStores();
  } else {
    // 100 customers do not fit in one page of 62 items, which gives the two-level trees
    // LeftmostLeaf relies on; 40 activities include chains of one, two, three and four sections.
    MakeRebuiltStores(100, 40);
  }
  int exitCode = -1;
  // The check before the damage ties every later finding to the row. A report without stores would
  // also give an empty set, so the exit code is asserted as well.
  ASSERT_EQ(Kinds(Check(&exitCode)), std::set<std::string>{}) << "the store was not sound";
  ASSERT_EQ(exitCode, 0);
  row.damage(Dir{dir()});
  // An ASSERT that failed inside the damage function returned from that function only; without
  // this line the test would go on with a store that was not damaged.
  if (HasFatalFailure()) return;
  const nlohmann::json report = Check(&exitCode);
  const std::string other = std::string(row.store) == "CUSTDB" ? "ACTDB" : "CUSTDB";
  EXPECT_EQ(StoreOf(report, other)["verdict"], "sound") << report.dump(1);
  // Compared for each row, so a damage that leaves deleted slots behind by accident fails too;
  // rows that name no number expect 0.
  EXPECT_EQ(StoreOf(report, row.store)["deletedSlots"], row.deletedSlots) << report.dump(1);
  if (row.kind == nullptr) {
    EXPECT_EQ(exitCode, 0) << report.dump(1);
    EXPECT_EQ(Kinds(report), std::set<std::string>{}) << report.dump(1);
    EXPECT_EQ(StoreOf(report, row.store)["verdict"], "sound");
    return;
  }
  EXPECT_EQ(exitCode, 1) << report.dump(1);
  // A set holds each kind once, so the same problem may be reported for several keys or records,
  // but a second kind fails the row.
  EXPECT_EQ(Kinds(report, row.store), std::set<std::string>{row.kind}) << report.dump(1);
  EXPECT_EQ(StoreOf(report, row.store)["verdict"], "damaged");
}

INSTANTIATE_TEST_SUITE_P(Damages, DamageTableTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           // The row name becomes the last part of the test name, so it must be
                           // unique in the table and consist of letters and digits.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dbcheck_test
