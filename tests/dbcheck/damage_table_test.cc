// The table of damages: one row per kind of problem, each written byte by
// byte into a sound store (the empty stores of dbmake, or stores rebuilt by
// rekey), each expecting exactly its kind of problem in that store (and the
// one kind the same damage brings along, where it does), the other store
// sound, and exit code 1. A row without a kind is a finding that is no
// damage, or bytes the formats leave open: the store stays sound with its
// note, if any, and the exit code is 0.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/dbcheck/dbcheck_fixture.h"

namespace dbcheck_test {
namespace {

// Rows on kEmpty start with a used count of 0, so the first slot a damage appends is slot 1. Rows
// on kRebuilt get 100 customers and 40 activity records, enough for customer trees with an inner
// root page and for activity records of several sections.
enum class Base { kEmpty, kRebuilt };

// Low byte first: the bytes E8 03 read as 0x03E8, 1000. The at() calls throw on an offset past the
// end instead of reading beyond the buffer.
uint32_t Get16(const Bytes& b, size_t at) { return b.at(at) | (b.at(at + 1) << 8); }

// Field offsets count from the start of key k's own header area, so the same constant serves every
// key of either index.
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
// A page starts with its 2-byte item count, and the leftmost child link follows at offset 2. The
// function goes down one level only, so the result is a leaf only while the tree has exactly two
// levels.
int32_t LeftmostLeaf(const FileImage& ix, const IndexLayout& l, int k) {
  return Get32(ix.bytes, l.Page(k, Root(ix, l, k)) + 2);
}
// Item i's child link (at 4 in the item).
size_t ChildAt(const IndexLayout& l, int k, int32_t page, int i) { return l.Item(k, page, i) + 4; }

// The damages are plain functions that cannot reach the test fixture, so the data directory is
// handed to them in this.
struct Dir {
  std::string path;
  FileImage Open(const std::string& name) const { return FileImage(path, name); }
};

// ---- the data file -----------------------------------------------------------

void Journal(const Dir& d, const std::string& name, const Bytes& bytes) {
  test_support::WriteFileBytes(d.path + "/" + name, bytes);
}

// The used count rises with the file, so size and header still agree and only what the slot itself
// holds can be reported. The new slot's number is the new used count, because slot 0 is the
// header.
void AppendSlot(FileImage& f, const Bytes& slot) {
  f.bytes.insert(f.bytes.end(), slot.begin(), slot.end());
  Put32(f.bytes, kUsedCountAt, Get32(f.bytes, kUsedCountAt) + 1);
}

// Four zero bytes mark the slot as a live record, the customer number follows at offset 4, and the
// remaining fields stay blank. "C77777" fills bytes 4 to 9.
Bytes LiveCustomer(const std::string& number) {
  Bytes r(kCustomerSlot, ' ');
  std::memset(r.data(), 0, 4);
  std::memcpy(&r[4], number.data(), number.size());
  return r;
}

// Offsets of the activity record: its note length, and the end of the
// bytes its keys are built from (the text's first 26 characters).
constexpr size_t kNoteLengthAt = 90;
// The note length takes bytes 90 and 91, so the note starts at 92 and a whole record has 92 + N
// bytes.
constexpr uint32_t kFixedPart = 92;
// The text starts at byte 20, and 20 + 26 = 46.
constexpr uint32_t kKeyBytes = 46;

// A record of 100 bytes: its note length is 8.
Bytes LiveActivityHead(const std::string& key) {
  Bytes s(kSection, ' ');
  std::memset(s.data(), 0, 4);
  std::memcpy(&s[4], key.data(), key.size());
  Put16(s, kNoteLengthAt, 100 - kFixedPart);
  // The count covers the whole record, 92 + 8 = 100, and the zero link after it ends the chain, so
  // the head alone is a complete record.
  Put16(s, kSection - 6, 100);
  Put32(s, kSection - 4, 0);
  return s;
}


// A chain with continuations, and one of a head alone.
Chain LongChain(const Bytes& data) {
  // Two continuations are the least that lets a damage cut the link before the last section and
  // still leave a continuation in the chain. Callers take front() and back() of the result, so
  // they depend on the rebuilt activity store holding such a record.
  for (const Chain& c : Chains(data)) {
    if (c.continuations.size() >= 2) return c;
  }
  ADD_FAILURE() << "no record of three sections";
  return {};
}
// Only heads above after are considered; at its default of 0 any record of one section will do,
// since slot 0 is the header.
Chain ShortChain(const Bytes& data, int32_t after = 0) {
  for (const Chain& c : Chains(data)) {
    if (c.continuations.empty() && c.head > after) return c;
  }
  ADD_FAILURE() << "no record of one section";
  return {};
}
// The last 6 bytes of a section are its 2-byte count and then the 4-byte number of the next
// section, 0 at the end of the chain. Both helpers give offsets in the file, not in the section.
size_t NextAt(int32_t slot) { return static_cast<size_t>(slot) * kSection + kSection - 4; }
size_t CountAt(int32_t slot) { return static_cast<size_t>(slot) * kSection + kSection - 6; }

// The rows fill these fields by position, so a new field belongs at the end with a default, or
// every row has to change. The damage is a plain function pointer, which only a lambda without
// captures converts to.
struct Row {
  const char* name;
  Base base;
  const char* store;  // the store that must show the problem
  void (*damage)(const Dir&);
  const char* kind;      // nullptr: no problem, only the notes below
  int64_t deletedSlots = 0;  // the note of deleted records left off the free chain
  const char* also = nullptr;  // a second kind the same damage brings along
  bool journalNote = false;    // the note of a journal without before-images
};

const Row kRows[] = {
    {"JournalWithImages", Base::kEmpty, "ACTDB",
     [](const Dir& d) { Journal(d, "ACTDB._DI", JournalOfOneImage()); }, "journal"},
    {"JournalWithUnknownRecord", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       Bytes j = JournalOfOneImage();
       Put16(j, 1, 63);  // neither a page image (1..62), a header image nor an end
       Journal(d, "CUSTDB._DI", j);
     },
     "journal"},
    {"JournalPageImageOfNoKey", Base::kEmpty, "ACTDB",
     [](const Dir& d) {
       Bytes j = {0, 1, 0, 3, 0};  // a page image of 1 item of key 3
       // The size leaves room for one item of 32 + 9 = 41 bytes and the 14 other bytes of a page
       // image, so the record does not look cut short. What makes it damage is key 3 in a store of
       // two keys.
       j.resize(1 + 32 + 9 + 14, 0);
       Journal(d, "ACTDB._DI", j);
     },
     "journal"},
    // A journal from which an open rolls nothing back: the marker byte alone
    // (committed), no byte at all, a first record cut short, an end record.
    {"CleanJournal", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) { Journal(d, "CUSTDB._DI", Bytes{0}); }, nullptr, 0, nullptr, true},
    {"EmptyJournalFile", Base::kEmpty, "ACTDB",
     [](const Dir& d) { Journal(d, "ACTDB._DI", Bytes{}); }, nullptr, 0, nullptr, true},
    {"JournalRecordCutShort", Base::kEmpty, "ACTDB",
     [](const Dir& d) {
       // Low byte first, the record's type is 0x03E8 = 1000, and just two bytes follow it before
       // the file ends.
       Journal(d, "ACTDB._DI", Bytes{0, 0xE8, 0x03, 0, 0});
     },
     nullptr, 0, nullptr, true},
    {"JournalPageImageCutShort", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       // A page image of 2 items of key 1 (6 characters): 2 * 15 + 14 bytes.
       Bytes j = {0, 2, 0, 1, 0};
       // An item of key 1 is a 4-byte record number, a 4-byte child link, 6 characters and a zero
       // byte, 15 in all. The whole journal would have 1 + 30 + 14 = 45 bytes; this one has 44, so
       // its image is incomplete and nothing would be rolled back.
       j.resize(1 + 2 * 15 + 14 - 1, 0);
       Journal(d, "CUSTDB._DI", j);
     },
     nullptr, 0, nullptr, true},
    {"JournalOfAnEndRecord", Base::kRebuilt, "ACTDB",
     [](const Dir& d) { Journal(d, "ACTDB._DI", Bytes{0, 0xD0, 0x07, 0}); }, nullptr, 0, nullptr,
     true},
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
    {"NotClosedByteNeitherZeroNorOne", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       // Only the value 1 counts as not closed. Any other nonzero value is a fault of the byte
       // itself and must be reported as that kind alone.
       f.bytes[kNotClosedAt] = 0x55;
       f.Save();
     },
     "flag-byte"},
    {"HeaderSlotNotZero", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       // The header fills a whole slot of its own, and this is the last byte of it, so the check
       // has to cover the slot to its end.
       f.bytes[kCustomerSlot - 1] = 0x41;
       f.Save();
     },
     "not-zero"},
    {"HeaderSlotNotZeroRebuilt", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       f.bytes[21] = 1;  // the first byte after the header's fields
       f.bytes[300] = 0xFF;
       f.Save();
     },
     "not-zero"},
    // The key count is written as 4 bytes, of which only the first is read.
    {"KeyCountsUpperBytes", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       f.bytes[kKeyCountAt + 1] = 0x41;
       f.bytes[kKeyCountAt + 3] = 0xFF;
       f.Save();
     },
     nullptr},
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
       // More free slots than slots in use is impossible from the header alone, so it must be
       // reported as a header fault, without a free-chain problem besides.
       Put32(f.bytes, kFreeCountAt, Get32(f.bytes, kUsedCountAt) + 1);
       f.Save();
     },
     "data-header"},
    {"DataFileLonger", Base::kEmpty, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       // The used count is left as it was, so the file is one section longer than the header
       // accounts for.
       f.bytes.resize(f.bytes.size() + kSection, 0);
       f.Save();
     },
     "data-size"},
    {"DataFileCutShort", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       // The used count still includes the slot that was cut. The index keeps the entries of its
       // record, yet the size must be the one problem reported.
       f.bytes.resize(f.bytes.size() - 100);
       f.Save();
     },
     "data-size"},
    {"FreeCountWrong", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       // The head of the free chain stays untouched, so the count no longer agrees with the slots
       // the chain holds.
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
       // Head and count are made to agree with the one appended slot, so the walk reaches slot 1
       // and the only fault left is its link to 7.
       Put32(f.bytes, kFreeHeadAt, 1);
       Put32(f.bytes, kFreeCountAt, 1);
       f.Save();
     },
     "free-chain"},
    {"FreeChainLoops", Base::kEmpty, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       Bytes slot(kSection, 0x41);
       // Slot 1 links to slot 2 and slot 2 back to slot 1. The count of 2 equals the number of
       // slots on the chain, so only the missing end gives the loop away.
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
       // A nonzero value in the first 4 bytes means the customer slot is not live. The header's
       // free chain is not changed, so the slot is deleted but cannot be used again, which is a
       // note and no damage.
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
       // The mark need not be -1: this value is no usable link either, and the slot still counts
       // as deleted, which makes 2.
       Put32(slot, 0, 0x41414141);
       AppendSlot(f, slot);
       f.Save();
     },
     nullptr, 2},
    {"LostSection", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       Bytes slot(kSection, 0x41);
       // A first byte of 1 makes the slot a continuation section. Its count and link are valid,
       // but no record's chain leads to it.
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
       // The last link of the chain is the one to break: after an earlier one, the sections behind
       // it would be lost as well and a second kind would appear.
       Put32(f.bytes, NextAt(c.continuations.back()), Get32(f.bytes, kUsedCountAt) + 10);
       f.Save();
     },
     "chain-link"},
    {"ChainLoops", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       const Chain c = LongChain(f.bytes);
       // Every section of the record is still reached before the walk returns to the first
       // continuation, so no lost slot is reported beside the loop.
       Put32(f.bytes, NextAt(c.continuations.back()), c.continuations.front());
       f.Save();
     },
     "chain-loop"},
    {"HeadCountBeyondItsData", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       // A head holds at most kSection - 6 bytes of data before its count field, so this count is
       // one too many.
       Put16(f.bytes, CountAt(LongChain(f.bytes).head), kSection - 5);
       f.Save();
     },
     "section-count"},
    {"EmptyRecord", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       // A count of 0 has a kind of its own; from 1 to 45 the record exists but is too short for
       // its keys, as the next two rows show.
       Put16(f.bytes, CountAt(ShortChain(f.bytes).head), 0);
       f.Save();
     },
     "record-length"},
    {"HeadCountBelowTheKeyFields", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       // One byte short of the 46 the keys are built from, which is the upper edge of this kind.
       Put16(f.bytes, CountAt(ShortChain(f.bytes).head), kKeyBytes - 1);
       f.Save();
     },
     "key-fields"},
    {"HeadCountOfOneByte", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       Put16(f.bytes, CountAt(ShortChain(f.bytes).head), 1);
       f.Save();
     },
     "key-fields"},
    {"RecordWithinItsFixedPart", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       // With 91 bytes the key fields are complete, but the second byte of the note length at 90
       // is outside the record.
       Put16(f.bytes, CountAt(ShortChain(f.bytes).head), kFixedPart - 1);
       f.Save();
     },
     "note-length"},
    {"NoteLengthOneMore", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       const size_t at = static_cast<size_t>(ShortChain(f.bytes).head) * kSection + kNoteLengthAt;
       // The record then claims one byte more than its section holds, the smallest excess that
       // must be found.
       Put16(f.bytes, at, Get16(f.bytes, at) + 1);
       f.Save();
     },
     "note-length"},
    {"NoteLengthOfALongChain", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       const size_t at = static_cast<size_t>(LongChain(f.bytes).head) * kSection + kNoteLengthAt;
       Put16(f.bytes, at, Get16(f.bytes, at) + 506);  // beyond the last section
       f.Save();
     },
     "note-length"},
    // The record now ends with its head; its continuations are lost.
    {"HeadLinkCutToZero", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       Put32(f.bytes, NextAt(LongChain(f.bytes).head), 0);
       f.Save();
     },
     "note-length", 0, "lost-slot"},
    {"LastLinkCutToZero", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       const Chain c = LongChain(f.bytes);
       // This is the link of the section before the last, so exactly one section drops off the
       // chain. It relies on LongChain giving at least two continuations.
       Put32(f.bytes, NextAt(c.continuations[c.continuations.size() - 2]), 0);
       f.Save();
     },
     "note-length", 0, "lost-slot"},
    // A chain longer than its note length says: the bytes after the
    // record's 92 + N are none of the record's.
    {"NoteLengthOneLess", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       const size_t at = static_cast<size_t>(LongChain(f.bytes).head) * kSection + kNoteLengthAt;
       Put16(f.bytes, at, Get16(f.bytes, at) - 1);
       f.Save();
     },
     nullptr},
    // Bytes of a head and of a continuation section after their counts.
    {"SectionBytesAfterTheCount", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       const Chain c = ShortChain(f.bytes);
       const size_t at = static_cast<size_t>(c.head) * kSection;
       const uint32_t count = Get16(f.bytes, at + kSection - 6);
       // A head's data starts at its byte 0, so with a count of 100 the fill runs from byte 100 up
       // to the count field.
       std::memset(&f.bytes[at + count], 0xAA, kSection - 6 - count);
       const size_t last = static_cast<size_t>(LongChain(f.bytes).continuations.back()) * kSection;
       const uint32_t rest = Get16(f.bytes, last + kSection - 6);
       // A continuation's data starts after its first byte, so the unused part begins at 1 + rest
       // and is one byte shorter than a head's would be. One byte more would overwrite the count.
       std::memset(&f.bytes[last + 1 + rest], 0xAA, kSection - 7 - rest);
       f.Save();
     },
     nullptr},
    {"SectionOfTwoRecords", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       const Chain longer = LongChain(f.bytes);
       // The short record now has more bytes than its note length calls for, which is no damage by
       // itself, so only the section claimed by two records is reported.
       Put32(f.bytes, NextAt(ShortChain(f.bytes).head), longer.continuations.front());
       f.Save();
     },
     "shared-section"},
    // ---- the index file --------------------------------------------------------
    {"DuplicatesFlagCleared", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       // 0 is a valid value for the flag but the wrong one for key 2, which allows duplicates. A
       // value that is neither 0 nor 1 is reported as flag-byte instead, as two rows below.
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
    {"DuplicatesFlagNeitherZeroNorOne", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       ix.bytes[CustomerIndex().Base(2) + kDuplicatesAt] = 0x55;
       ix.Save();
     },
     "flag-byte"},
    {"DuplicatesFlagNeitherOnUniqueKey", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("ACTDB._IX");
       ix.bytes[ActivityIndex().Base(1) + kDuplicatesAt] = 0xFF;
       ix.Save();
     },
     "flag-byte"},
    {"KeyHeaderAreaNotZero", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       ix.bytes[CustomerIndex().Base(3) + 26] = 0x20;  // the first byte after the header
       ix.Save();
     },
     "not-zero"},
    {"KeyHeaderAreaNotZeroRebuilt", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("ACTDB._IX");
       const IndexLayout& l = ActivityIndex();
       // Row 0 of the index gives each key an area as large as one of its pages, with the header
       // at its start and zeros up to the next key's area.
       ix.bytes[l.Base(2) + l.PageSize(2) - 1] = 0x80;  // the last byte of the key's area
       ix.Save();
     },
     "not-zero"},
    // Written as 0 and never read.
    {"KeyHeaderReservedByte", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       ix.bytes[CustomerIndex().Base(4) + kDuplicatesAt + 1] = 0x41;
       ix.Save();
     },
     nullptr},
    // Row 1 holds page 1 of key 2, on its free chain; key 1's area in it is
    // above its UsedCount 0.
    {"PageAboveUsedCount", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       // A row holds one page of every key, so the file must grow by a whole row even though only
       // key 2 uses its part.
       ix.bytes.resize(ix.bytes.size() + l.RowSize(), 0);
       SetKeyField(ix, l, 2, kUsedCountAt, 1);
       SetKeyField(ix, l, 2, kFreeHeadAt, 1);
       SetKeyField(ix, l, 2, kFreeCountAt, 1);
       // The first 4 bytes of a free page are the link to the next one, and -1 ends the chain
       // after this single page.
       Put32(ix.bytes, l.Page(2, 1), -1);
       ix.bytes[l.Page(1, 1) + 100] = 0x41;
       ix.Save();
     },
     "not-zero"},
    {"IndexPartialRowAppended", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       ix.bytes.resize(ix.bytes.size() + 100, 0x41);
       ix.Save();
     },
     "index-size"},
    {"IndexZeroRowAppended", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("ACTDB._IX");
       // The row is complete and zero, but no key's used count reaches it, so the file is still
       // too long.
       ix.bytes.resize(ix.bytes.size() + ActivityIndex().RowSize(), 0);
       ix.Save();
     },
     "index-size"},
    {"EmptyIndexWithAZeroRow", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       ix.bytes.resize(ix.bytes.size() + CustomerIndex().RowSize(), 0);
       ix.Save();
     },
     "index-size"},
    // Bytes of a page after its last item.
    {"PageBytesAfterTheLastItem", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       const int32_t leaf = LeftmostLeaf(ix, l, 4);
       const uint32_t n = Get16(ix.bytes, l.Page(4, leaf));
       // A page holds at most 62 items, so a full leaf would have no place n + 1 to start the fill
       // from.
       ASSERT_LT(n, 62u);
       const size_t end = l.Page(4, leaf) + l.PageSize(4);
       std::fill(ix.bytes.begin() + l.Item(4, leaf, n + 1), ix.bytes.begin() + end, 0xEE);
       ix.Save();
     },
     nullptr},
    {"IndexCutInKeyHeaders", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       ix.bytes.resize(100);
       ix.Save();
     },
     "index-size"},
    {"IndexLastRowCut", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       // The cut falls on a row boundary, so the size looks regular; only the used counts show
       // that a row is gone.
       ix.bytes.resize(ix.bytes.size() - CustomerIndex().RowSize());
       ix.Save();
     },
     "index-size"},
    {"ChildLinkOutOfRange", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       // The leaf this item led to is no longer reached, but the broken link must be the only
       // problem, without leaked pages or missing entries as its consequences.
       Put32(ix.bytes, ChildAt(l, 1, Root(ix, l, 1), 1), 99999);
       ix.Save();
     },
     "page-link"},
    {"PageReachedTwice", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       // Both links are in range. Only remembering the pages already visited shows that the
       // leftmost leaf comes up a second time.
       Put32(ix.bytes, ChildAt(l, 1, Root(ix, l, 1), 1), LeftmostLeaf(ix, l, 1));
       ix.Save();
     },
     "page-twice"},
    {"TooManyItems", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       // One more than the 62 items a page has room for.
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
       // An item is a 4-byte record number, a 4-byte child link and then the key, so the key
       // starts at 8. For this key that is 16 characters and a zero byte, 17 in all, and the fill
       // replaces the zero byte too.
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
       // Items lie next to each other, so the range from a to b is exactly one item. Whole items
       // change places, which leaves the entry count and each key's record right and only the
       // order wrong.
       std::swap_ranges(ix.bytes.begin() + a, ix.bytes.begin() + b, ix.bytes.begin() + b);
       ix.Save();
     },
     "key-order"},
    {"InnerPageWithoutChild", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       // A link of 0 means no child, as in a leaf, so the tree seems to end one level too early at
       // this item.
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
       // The used count of the key is 0, so even page 1 does not exist.
       SetKeyField(ix, CustomerIndex(), 1, kFreeHeadAt, 1);
       ix.Save();
     },
     "free-pages"},
    {"FreePageInTree", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       // The count is set along with the head, so the problem is not a wrong count but a page that
       // belongs to both the tree and the free chain.
       SetKeyField(ix, l, 2, kFreeHeadAt, LeftmostLeaf(ix, l, 2));
       SetKeyField(ix, l, 2, kFreeCountAt, 1);
       ix.Save();
     },
     "free-pages"},
    {"LeakedPage", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("CUSTDB._IX");
       const IndexLayout& l = CustomerIndex();
       ix.bytes.resize(ix.bytes.size() + l.RowSize(), 0);
       // The new page is zero and counted as used, but neither the tree nor the free chain leads
       // to it. The other keys' parts of the row stay above their used counts and are zero, as
       // they must be.
       SetKeyField(ix, l, 1, kUsedCountAt, 1);
       ix.Save();
     },
     "leaked-page"},
    {"LeakedPageRebuilt", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage ix = d.Open("ACTDB._IX");
       const IndexLayout& l = ActivityIndex();
       ix.bytes.resize(ix.bytes.size() + l.RowSize(), 0);
       // The page this adds has to lie in the appended row, so key 2 must already use the last row
       // of the rebuilt index. Otherwise the row would be beyond every used count and the size
       // would be reported too.
       SetKeyField(ix, l, 2, kUsedCountAt, KeyField(ix, l, 2, kUsedCountAt) + 1);
       ix.Save();
     },
     "leaked-page"},
    // ---- records against keys ---------------------------------------------------
    {"RecordWithoutEntries", Base::kEmpty, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       // The record is sound in the data file, but none of the customer keys has an entry for it.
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
       ASSERT_LT(n, 62u);
       // An item of key 2 has 4 + 4 + 10 + 1 = 19 bytes. The copy right after the last item has
       // the same key and record, so the order within the leaf still holds.
       std::copy_n(ix.bytes.begin() + l.Item(2, leaf, n), 19,
                   ix.bytes.begin() + l.Item(2, leaf, n + 1));
       Put16(ix.bytes, l.Page(2, leaf), n + 1);
       // The entry count must rise with the page's item count, or entry-count would be reported as
       // well.
       SetKeyField(ix, l, 2, kEntryCountAt, KeyField(ix, l, 2, kEntryCountAt) + 1);
       ix.Save();
     },
     "duplicate-entry"},
    {"EntriesOfFreedRecord", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       const int32_t last = Get32(f.bytes, kUsedCountAt);
       // The slot is freed correctly: marked with -1 as the end of the chain, made its head and
       // counted. What remains wrong is the index, whose entries still name the record.
       Put32(f.bytes, static_cast<size_t>(last) * kCustomerSlot, -1);
       Put32(f.bytes, kFreeHeadAt, last);
       Put32(f.bytes, kFreeCountAt, 1);
       f.Save();
     },
     "dangling-entry"},
    {"RecordKeyChanged", Base::kRebuilt, "CUSTDB",
     [](const Dir& d) {
       FileImage f = d.Open("CUSTDB._DA");
       // These are bytes 20 to 29 of record 1. The index keeps an entry with the old value, so
       // record and entry both exist but disagree.
       std::memcpy(&f.bytes[kCustomerSlot + 20], "ZZZZZZZZZZ", 10);
       f.Save();
     },
     "wrong-key"},
    {"ActivityTextChanged", Base::kRebuilt, "ACTDB",
     [](const Dir& d) {
       FileImage f = d.Open("ACTDB._DA");
       const Chain c = ShortChain(f.bytes);
       // The text starts at byte 20 and its first 26 characters go into a key, so changing the
       // start of it is enough.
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
       // The first 4 bytes of an item are its record number, which also gives the place of the
       // record in the data file.
       const int32_t a = Get32(ix.bytes, first);
       const int32_t b = Get32(ix.bytes, second);
       // Record b and its entry get record a's number.
       std::copy_n(f.bytes.begin() + a * kCustomerSlot + 4, 6,
                   f.bytes.begin() + b * kCustomerSlot + 4);
       // The 6 characters and their zero byte. Record and entry change together, so they still
       // match, and equal neighbours keep the order; only the uniqueness of key 1 is broken.
       std::copy_n(ix.bytes.begin() + first + 8, 7, ix.bytes.begin() + second + 8);
       ix.Save();
       f.Save();
     },
     "shared-unique-key"},
};

// GoogleTest finds this by argument lookup and prints the row's name in failures instead of the
// raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class DamageTableTest : public DbcheckTest, public ::testing::WithParamInterface<Row> {};

// Each row gets fresh stores, is checked before and after its damage, and is compared with the
// complete set of kinds, so one kind too many fails just as a missing one does.
TEST_P(DamageTableTest, ReportsExactlyItsProblem) {
  const Row& row = GetParam();
  if (row.base == Base::kEmpty) {
    MakeEmptyStores();
  } else {
    MakeRebuiltStores(100, 40);
  }
  int exitCode = -1;
  // Without this check a fault already in the new stores could pass for the effect of the row's
  // damage.
  ASSERT_EQ(Kinds(Check(&exitCode)), std::set<std::string>{}) << "the store was not sound";
  ASSERT_EQ(exitCode, 0);
  row.damage(Dir{dir()});
  // A failed ASSERT inside a damage returns only from that function, so the test has to stop here
  // itself before judging a half-made damage.
  if (HasFatalFailure()) return;
  const nlohmann::json report = Check(&exitCode);
  const std::string other = std::string(row.store) == "CUSTDB" ? "ACTDB" : "CUSTDB";
  EXPECT_EQ(StoreOf(report, other)["verdict"], "sound") << report.dump(1);
  // Checked for every row, so a row that leaves deletedSlots at 0 also proves that its damage does
  // not bring up this note.
  EXPECT_EQ(StoreOf(report, row.store)["deletedSlots"], row.deletedSlots) << report.dump(1);
  bool journalNote = false;
  // Only the journal note is looked for, by a part of its text; other notes neither help nor fail
  // a row.
  for (const auto& note : StoreOf(report, row.store)["notes"]) {
    journalNote = journalNote || note.get<std::string>().find("holds no before-images") !=
                                     std::string::npos;
  }
  EXPECT_EQ(journalNote, row.journalNote) << report.dump(1);
  if (row.kind == nullptr) {
    EXPECT_EQ(exitCode, 0) << report.dump(1);
    EXPECT_EQ(Kinds(report), std::set<std::string>{}) << report.dump(1);
    EXPECT_EQ(StoreOf(report, row.store)["verdict"], "sound");
    return;
  }
  EXPECT_EQ(exitCode, 1) << report.dump(1);
  std::set<std::string> kinds = {row.kind};
  if (row.also != nullptr) kinds.insert(row.also);
  EXPECT_EQ(Kinds(report, row.store), kinds) << report.dump(1);
  EXPECT_EQ(StoreOf(report, row.store)["verdict"], "damaged");
}

INSTANTIATE_TEST_SUITE_P(Damages, DamageTableTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           // GoogleTest takes these as parts of test names, so row names must be
                           // unique and made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dbcheck_test
