// The cache of a held file's units on its own, over a file in memory that
// counts what it is asked: reads see the file as the writes made it, a unit
// is read from the OS at most once while it is held (never one the writes
// filled with zeros), write-outs go in file order with contiguous units in
// one call (and units the cache knows between them), the held bytes stay
// within their limit, and a full disk or a failed write-out is reported and
// leaves the file as the OS has it.
#include "platform/held_writes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_calls.h"
#include "tests/support/fresh_state_test.h"

namespace platform {
namespace {

// The file at the OS, in memory.
struct FakeOs {
  std::string file;
  int reads = 0;
  std::vector<std::pair<int64_t, size_t>> writes;  // position, bytes
  std::vector<int64_t> resizes;
  size_t capacity = SIZE_MAX;  // the most bytes the disk holds
  int writeError = kDosOk;      // every write fails with it

  HeldWrites::Host Host() {
    HeldWrites::Host host;
    host.read = [this](int64_t position, uint8_t* to, size_t count, size_t* got) {
      ++reads;
      const size_t at = static_cast<size_t>(position);
      *got = at >= file.size() ? 0 : std::min(count, file.size() - at);
      std::memcpy(to, file.data() + std::min(at, file.size()), *got);
      return kDosOk;
    };
    host.write = [this](int64_t position, const uint8_t* bytes, size_t count, size_t* moved) {
      *moved = 0;
      if (writeError != kDosOk) return writeError;
      const size_t at = static_cast<size_t>(position);
      *moved = at >= capacity ? 0 : std::min(count, capacity - at);
      if (*moved == 0) return kDosOk;
      writes.emplace_back(position, *moved);
      if (file.size() < at + *moved) file.resize(at + *moved, '\0');
      std::memcpy(file.data() + at, bytes, *moved);
      return kDosOk;
    };
    host.resize = [this](int64_t size) {
      resizes.push_back(size);
      file.resize(static_cast<size_t>(size), '\0');
      return kDosOk;
    };
    return host;
  }
};

// An index file's row: four page slots (keys of 6, 10, 10 and 32 bytes).
constexpr uint32_t kSlots[] = {936, 1184, 1184, 2548};
constexpr uint32_t kRowSize = 936 + 1184 + 1184 + 2548;

HeldLayout IndexRows() {
  HeldLayout layout;
  layout.rowSize = kRowSize;
  uint32_t at = 0;
  for (uint32_t size : kSlots) {
    layout.unitStarts.push_back(at);
    at += size;
  }
  return layout;
}

uint32_t SlotAt(uint32_t row, int key) {
  uint32_t at = row * kRowSize;
  for (int k = 0; k < key; ++k) at += kSlots[k];
  return at;
}

std::string Random(std::mt19937& random, size_t count) {
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(1 + random() % 255);
  return bytes;
}

// An index file of a row of zeros (the key headers' row, as far as the
// cache is concerned) and two rows of pages.
std::string ZeroRowAndTwoRows(std::mt19937& random) {
  return std::string(kRowSize, '\0') + Random(random, 2 * kRowSize);
}

// A held index file of a zero row and two rows of pages, and the model of
// the file.
struct HeldIndexFile {
  explicit HeldIndexFile(unsigned seed)
      : random(seed),
        os{ZeroRowAndTwoRows(random)},
        model(os.file),
        held(os.Host(), IndexRows(), static_cast<int64_t>(os.file.size())) {}
  std::mt19937 random;
  FakeOs os;
  std::string model;
  HeldWrites held;
};

std::string Read(HeldWrites& held, int64_t position, size_t count) {
  std::string bytes(count, '\0');
  size_t moved = 0;
  EXPECT_EQ(held.Read(position, reinterpret_cast<uint8_t*>(bytes.data()), count, &moved), kDosOk);
  bytes.resize(moved);
  return bytes;
}

void Write(HeldWrites& held, int64_t position, const std::string& bytes) {
  bool diskFull = true;
  ASSERT_EQ(held.Write(position, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                       &diskFull),
            kDosOk);
  ASSERT_FALSE(diskFull);
}

// The file as writing through makes it.
void Apply(std::string& model, size_t position, const std::string& bytes) {
  if (model.size() < position + bytes.size()) model.resize(position + bytes.size(), '\0');
  model.replace(position, bytes.size(), bytes);
}

// A new row of zeros at the end, in pieces of 1024 bytes as the engine's
// zero-fill writes it.
void AddZeroRow(HeldWrites& held, std::string& model) {
  const std::string zeros(1024, '\0');
  for (uint32_t done = 0; done < kRowSize; done += 1024) {
    const std::string piece = zeros.substr(0, std::min<uint32_t>(1024, kRowSize - done));
    Write(held, static_cast<int64_t>(model.size()), piece);
    Apply(model, model.size(), piece);
  }
}

struct Case {
  const char* name;
  bool rows;          // the index file's layout, else plain units
  size_t limit;       // 0: the program's limits
  size_t heldLimit;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HeldUnitsTest : public test_support::FreshStateTestWithParam<Case> {};

// Page-like transfers (whole slots read, packed prefixes and chain links
// written, rows of zeros added, key headers rewritten) and transfers of any
// place and length, with write-outs and cuts in between: every read gives
// the model's bytes, every write-out leaves the model at the OS, and what
// the OS lacks never passes the held limit.
TEST_P(HeldUnitsTest, ReadsAndWriteOutsGiveTheFileTheWritesMake) {
  const Case& c = GetParam();
  std::mt19937 random(17);
  FakeOs os;
  os.file = ZeroRowAndTwoRows(random);
  std::string model = os.file;
  const HeldLayout layout = c.rows ? IndexRows() : HeldLayout{};
  HeldWrites held = c.limit == 0 ? HeldWrites(os.Host(), layout, os.file.size())
                                 : HeldWrites(os.Host(), layout, os.file.size(), c.limit,
                                              c.heldLimit);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  for (int step = 0; step < 6000; ++step) {
    const uint32_t rows = static_cast<uint32_t>(model.size() / kRowSize);
    const int key = static_cast<int>(pick(4));
    const uint32_t slot = SlotAt(1 + pick(rows - 1), key);
    switch (pick(20)) {
      case 0:
        AddZeroRow(held, model);
        break;
      case 1:
      case 2:
      case 3:
      case 4: {  // a page written back: a packed prefix of its slot
        const std::string page = Random(random, 6 + pick(kSlots[key] - 5));
        Write(held, slot, page);
        Apply(model, slot, page);
        break;
      }
      case 5:
      case 6:
      case 7:
      case 8:  // a page read
        ASSERT_EQ(Read(held, slot, kSlots[key]), model.substr(slot, kSlots[key])) << step;
        break;
      case 9: {  // a free chain link
        const std::string link = Random(random, 4);
        Write(held, slot, link);
        Apply(model, slot, link);
        ASSERT_EQ(Read(held, slot, 4), link);
        break;
      }
      case 10: {  // a key header
        const std::string header = Random(random, 26);
        Write(held, SlotAt(0, key), header);
        Apply(model, SlotAt(0, key), header);
        break;
      }
      case 11:
      case 12: {  // a read anywhere, past the end too
        const uint32_t at = pick(static_cast<uint32_t>(model.size()) + 100);
        const size_t count = 1 + pick(pick(2) ? 9000 : 40);
        const std::string expected = at < model.size() ? model.substr(at, count) : "";
        ASSERT_EQ(Read(held, at, count), expected) << step;
        break;
      }
      case 13: {  // a write anywhere, past the end too
        const uint32_t at = pick(static_cast<uint32_t>(model.size()) + 3000);
        const std::string bytes = pick(3) == 0 ? std::string(1 + pick(3000), '\0')
                                               : Random(random, 1 + pick(3000));
        Write(held, at, bytes);
        Apply(model, at, bytes);
        // Whole rows again, as the rest of the steps expect.
        if (model.size() % kRowSize != 0) {
          const std::string rest(kRowSize - model.size() % kRowSize, '\0');
          Write(held, static_cast<int64_t>(model.size()), rest);
          Apply(model, model.size(), rest);
        }
        break;
      }
      case 14: {  // a write-out, and now and then a cut after it
        bool diskFull = true;
        ASSERT_EQ(held.WriteOut(&diskFull), kDosOk);
        ASSERT_FALSE(diskFull);
        ASSERT_TRUE(os.file == model) << step;
        ASSERT_FALSE(held.AnythingHeld());
        if (pick(4) == 0 && rows > 3) {
          model.resize((rows - 1) * kRowSize);
          os.file.resize(model.size());
          held.Cut(static_cast<int64_t>(model.size()));
        }
        break;
      }
      default:
        break;
    }
    ASSERT_EQ(held.end(), static_cast<int64_t>(model.size()));
    if (c.limit != 0) {
      // What the OS lacks is held.
      size_t lacking = 0;
      for (size_t i = 0; i < model.size(); ++i) {
        if (model[i] != (i < os.file.size() ? os.file[i] : '\0')) ++lacking;
      }
      ASSERT_LE(lacking, c.heldLimit) << step;
    }
  }
  bool diskFull = true;
  ASSERT_EQ(held.WriteOut(&diskFull), kDosOk);
  EXPECT_TRUE(os.file == model);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldUnitsTest,
                         testing::Values(Case{"rows", true, 0, 0},
                                         Case{"plain", false, 0, 0},
                                         Case{"rows_small", true, 48u << 10, 16u << 10},
                                         Case{"plain_small", false, 40u << 10, 12u << 10}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST_F(HeldUnitsTest, AUnitIsReadFromTheOsOnceAndRowsOfZerosNever) {
  HeldIndexFile file(5);
  auto& [random, os, model, held] = file;
  // A page read, read again, written back and read: one read of the OS.
  EXPECT_EQ(Read(held, SlotAt(1, 1), kSlots[1]), model.substr(SlotAt(1, 1), kSlots[1]));
  EXPECT_EQ(Read(held, SlotAt(1, 1), kSlots[1]), model.substr(SlotAt(1, 1), kSlots[1]));
  const std::string page = Random(random, 300);
  Write(held, SlotAt(1, 1), page);
  Apply(model, SlotAt(1, 1), page);
  EXPECT_EQ(Read(held, SlotAt(1, 1), kSlots[1]), model.substr(SlotAt(1, 1), kSlots[1]));
  EXPECT_EQ(os.reads, 1);
  // A chain link read loads its slot; the page read after it asks nothing.
  EXPECT_EQ(Read(held, SlotAt(2, 3), 4), model.substr(SlotAt(2, 3), 4));
  EXPECT_EQ(Read(held, SlotAt(2, 3), kSlots[3]), model.substr(SlotAt(2, 3), kSlots[3]));
  EXPECT_EQ(os.reads, 2);
  // Rows of zeros added and their pages written and read: no read, and
  // nothing written until the write-out.
  for (int i = 0; i < 4; ++i) AddZeroRow(held, model);
  const std::string first = Random(random, 500);
  Write(held, SlotAt(4, 0), first);
  Apply(model, SlotAt(4, 0), first);
  EXPECT_EQ(Read(held, SlotAt(4, 0), kSlots[0]), model.substr(SlotAt(4, 0), kSlots[0]));
  EXPECT_EQ(Read(held, SlotAt(5, 3), kSlots[3]), std::string(kSlots[3], '\0'));
  EXPECT_EQ(os.reads, 2);
  EXPECT_TRUE(os.writes.empty());
  bool diskFull = true;
  ASSERT_EQ(held.WriteOut(&diskFull), kDosOk);
  EXPECT_TRUE(os.file == model);
  // The OS now has rows 3 and 4 of zeros but the page written there; the
  // pages of the other keys in them are known zeros still.
  const std::string second = Random(random, 700);
  Write(held, SlotAt(4, 2), second);
  Apply(model, SlotAt(4, 2), second);
  EXPECT_EQ(Read(held, SlotAt(3, 1), kSlots[1]), std::string(kSlots[1], '\0'));
  EXPECT_EQ(Read(held, SlotAt(4, 2), kSlots[2]), model.substr(SlotAt(4, 2), kSlots[2]));
  EXPECT_EQ(os.reads, 2);
  ASSERT_EQ(held.WriteOut(&diskFull), kDosOk);
  EXPECT_TRUE(os.file == model);
}

TEST_F(HeldUnitsTest, AWriteOutGoesInFileOrderWithContiguousUnitsInOneCall) {
  std::mt19937 random(9);
  FakeOs os;
  os.file = Random(random, 8 * kRowSize);
  std::string model = os.file;
  HeldWrites held(os.Host(), IndexRows(), os.file.size());
  // Keys 1 and 2 of rows 6, 2 and 4 (in that order), key 4 of row 2, then
  // two rows of zeros with a page of key 2 in the first.
  const std::pair<uint32_t, int> pages[] = {{6, 1}, {2, 0}, {4, 0}, {2, 3}, {6, 0}, {4, 1}, {2, 1}};
  for (const auto& [row, key] : pages) {
    const std::string page = Random(random, kSlots[key]);
    Write(held, SlotAt(row, key), page);
    Apply(model, SlotAt(row, key), page);
  }
  AddZeroRow(held, model);
  AddZeroRow(held, model);
  const std::string page = Random(random, 100);
  Write(held, SlotAt(8, 1), page);
  Apply(model, SlotAt(8, 1), page);
  bool diskFull = true;
  ASSERT_EQ(held.WriteOut(&diskFull), kDosOk);
  EXPECT_TRUE(os.file == model);
  const std::vector<std::pair<int64_t, size_t>> expected = {
      {SlotAt(2, 0), kSlots[0] + kSlots[1]},
      {SlotAt(2, 3), kSlots[3]},
      {SlotAt(4, 0), kSlots[0] + kSlots[1]},
      {SlotAt(6, 0), kSlots[0] + kSlots[1]},
      {SlotAt(8, 1), kSlots[1]},
  };
  EXPECT_EQ(os.writes, expected);
  // The zeros after the last page: the file is extended to its end.
  EXPECT_EQ(os.resizes, std::vector<int64_t>{10 * kRowSize});
}

// Held units a short way apart go out in one call when the cache knows the
// bytes between them (a unit read before, units of zero rows); a unit the
// cache has not read, or a long way, parts them.
TEST_F(HeldUnitsTest, AWriteOutWritesOverKnownBytesBetweenHeldUnitsInOneCall) {
  std::mt19937 random(11);
  FakeOs os;
  os.file = Random(random, 4 * kRowSize);
  std::string model = os.file;
  HeldWrites held(os.Host(), IndexRows(), os.file.size());
  EXPECT_EQ(Read(held, SlotAt(1, 1), kSlots[1]), model.substr(SlotAt(1, 1), kSlots[1]));
  for (int i = 0; i < 6; ++i) AddZeroRow(held, model);
  const std::pair<uint32_t, int> pages[] = {{1, 0}, {1, 2}, {2, 1}, {2, 3},
                                            {4, 2}, {5, 0}, {9, 0}};
  for (const auto& [row, key] : pages) {
    const std::string page = Random(random, kSlots[key]);
    Write(held, SlotAt(row, key), page);
    Apply(model, SlotAt(row, key), page);
  }
  bool diskFull = true;
  ASSERT_EQ(held.WriteOut(&diskFull), kDosOk);
  EXPECT_TRUE(os.file == model);
  const std::vector<std::pair<int64_t, size_t>> expected = {
      {SlotAt(1, 0), kSlots[0] + kSlots[1] + kSlots[2]},
      {SlotAt(2, 1), kSlots[1]},
      {SlotAt(2, 3), kSlots[3]},
      {SlotAt(4, 2), kSlots[2] + kSlots[3] + kSlots[0]},
      {SlotAt(9, 0), kSlots[0]},
  };
  EXPECT_EQ(os.writes, expected);
  EXPECT_EQ(os.resizes, std::vector<int64_t>{10 * kRowSize});
  EXPECT_EQ(os.reads, 1);
}

// A unit takes the rooms its length needs, not a room of the largest unit's
// size: the pages of the smallest key are held about twice as many at once
// as those of the largest, within the same held limit.
TEST_F(HeldUnitsTest, SmallUnitsTakeLessOfTheHeldRoomThanLargeOnes) {
  std::mt19937 random(13);
  for (const int key : {0, 3}) {
    FakeOs os;
    os.file = Random(random, 31 * kRowSize);
    std::string model = os.file;
    HeldWrites held(os.Host(), IndexRows(), os.file.size(), 96u << 10, 48u << 10);
    size_t heldPages = 0;
    for (uint32_t row = 1; row <= 30 && os.writes.empty(); ++row) {
      const std::string page = Random(random, 300);
      Write(held, SlotAt(row, key), page);
      Apply(model, SlotAt(row, key), page);
      if (os.writes.empty()) heldPages = row;
    }
    // 30 pages of 936 bytes take 30 rooms of 1280 bytes; pages of 2548
    // bytes take two rooms each, and a 19th would pass the held limit less
    // the room a write may need (where every unit took a room of 2548
    // bytes, 18 pages of either key were held at most).
    if (key == 0) {
      EXPECT_EQ(heldPages, 30u);
    } else {
      EXPECT_EQ(heldPages, 18u);
    }
    bool diskFull = true;
    ASSERT_EQ(held.WriteOut(&diskFull), kDosOk);
    EXPECT_TRUE(os.file == model);
  }
}

// A view gives the bytes a read gives where the cache holds them in one
// piece (loading the unit once), and nothing where a read is needed.
TEST_F(HeldUnitsTest, AViewShowsAUnitsBytesWhereTheCacheHoldsThemInOnePiece) {
  HeldIndexFile file(21);
  auto& [random, os, model, held] = file;
  auto view = [&](int64_t position, size_t count) -> std::string {
    const uint8_t* bytes = held.View(position, count);
    return bytes == nullptr ? "nil" : std::string(reinterpret_cast<const char*>(bytes), count);
  };
  for (int key = 0; key < 4; ++key) {
    EXPECT_EQ(view(SlotAt(1, key), kSlots[key]), model.substr(SlotAt(1, key), kSlots[key]));
    const std::string page = Random(random, 200);
    Write(held, SlotAt(2, key), page);
    Apply(model, SlotAt(2, key), page);
    EXPECT_EQ(view(SlotAt(2, key) + 10, kSlots[key] - 10),
              model.substr(SlotAt(2, key) + 10, kSlots[key] - 10));
  }
  EXPECT_EQ(os.reads, 8);
  EXPECT_EQ(view(SlotAt(1, 0), kSlots[0] + 1), "nil");  // across two units
  EXPECT_EQ(view(SlotAt(2, 3) + 100, kSlots[3]), "nil");
  EXPECT_EQ(view(static_cast<int64_t>(model.size()) - 10, 20), "nil");  // past the end
  AddZeroRow(held, model);
  EXPECT_EQ(view(SlotAt(3, 1), kSlots[1]), "nil");  // zeros: a read gives them
  EXPECT_EQ(Read(held, SlotAt(3, 1), kSlots[1]), std::string(kSlots[1], '\0'));
  EXPECT_EQ(os.reads, 8);
  bool diskFull = true;
  ASSERT_EQ(held.WriteOut(&diskFull), kDosOk);
  EXPECT_TRUE(os.file == model);
}

TEST_F(HeldUnitsTest, AFullDiskOrAFailedWriteOutIsReportedAndTheFileIsWhatTheOsHas) {
  std::mt19937 random(3);
  // The disk takes the first of two pages.
  FakeOs os;
  os.file = Random(random, 4 * kRowSize);
  os.capacity = os.file.size();
  std::string model = os.file;
  HeldWrites held(os.Host(), IndexRows(), os.file.size());
  Write(held, SlotAt(1, 0), Random(random, 200));
  AddZeroRow(held, model);
  Write(held, SlotAt(4, 2), Random(random, 200));
  bool diskFull = false;
  EXPECT_EQ(held.WriteOut(&diskFull), kDosOk);
  EXPECT_TRUE(diskFull);
  EXPECT_EQ(held.end(), static_cast<int64_t>(os.file.size()));
  EXPECT_EQ(Read(held, 0, 60000), os.file);
  EXPECT_FALSE(held.AnythingHeld());

  // A write that needs room, whose write-out fails: the error, and the
  // write is not made.
  FakeOs failing;
  failing.file = Random(random, 4 * kRowSize);
  const std::string before = failing.file;
  HeldWrites small(failing.Host(), IndexRows(), failing.file.size(), 48u << 10, 16u << 10);
  failing.writeError = kDosAccessDenied;
  int rc = kDosOk;
  for (int i = 0; rc == kDosOk && i < 100; ++i) {
    const std::string page = Random(random, kSlots[3]);
    bool full = false;
    rc = small.Write(SlotAt(1 + i % 3, 3), reinterpret_cast<const uint8_t*>(page.data()),
                     page.size(), &full);
    if (rc == kDosOk) {
      rc = small.Write(SlotAt(1 + i % 3, 1), reinterpret_cast<const uint8_t*>(page.data()),
                       kSlots[1], &full);
    }
  }
  EXPECT_EQ(rc, kDosAccessDenied);
  EXPECT_EQ(Read(small, 0, 60000), before);
}

}  // namespace
}  // namespace platform
