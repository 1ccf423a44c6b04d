// The exact shape of trees after one insertion or deletion: index files are
// written by hand from the page layout (a few pages of a tree; children that
// the operation never visits are just page numbers), one operation runs, and
// every page it changes is compared byte for byte with pages worked out by
// hand from the shift, split, borrow, merge and predecessor rules. Also the
// order in which an operation uses the page buffers (most recently used
// first), which decides when each dirty page is written back later.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "btree_support.h"
#include "platform/heap.h"

namespace btree_test {
namespace {

using engine::EngineError;
using engine::EngineOk;

constexpr int kL = 5;
constexpr size_t kRow = 62 * kL + 564;  // one key of length 5: the row is its page
constexpr int32_t kEntries = 1000;      // EntryCount of every hand-made tree

struct Page {
  int32_t number;
  int32_t leftmost;
  std::vector<DiskItem> items;
};

// Items with the keys from, from + step, .. to; each RecRef is its key's
// number. Children are 0 (a leaf) or firstChild, firstChild + 1, ...
std::vector<DiskItem> Keys(int from, int to, int step, int32_t firstChild = 0) {
  std::vector<DiskItem> items;
  int32_t child = firstChild;
  for (int n = from; n <= to; n += step) {
    items.push_back({n, child, Num(n)});
    if (firstChild != 0) ++child;
  }
  return items;
}
std::vector<DiskItem> One(int key, int32_t child) { return {{key, child, Num(key)}}; }
std::vector<DiskItem> Cat(std::initializer_list<std::vector<DiskItem>> parts) {
  std::vector<DiskItem> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

struct ShapeCase {
  const char* name;
  int32_t root;
  int32_t used;                // UsedCount; the file holds rows 0..used
  std::vector<Page> before;
  bool insert;                 // else remove
  int key;                     // the key, its RecRef being its number
  std::vector<Page> after;     // every page the operation changes
  int32_t rootAfter;
  int32_t usedAfter;
  std::vector<int32_t> freed;  // the free chain afterwards, from its head
};

class ShapeTest : public BtreeTest {
 protected:
  // Writes the index file of store T from the pages, then opens T.
  engine::RecordStore* Build(const ShapeCase& c) {
    engine::KeySpecs specs = {};
    specs[0] = {kL, 0};
    engine::CreateStore("T", 32, 1, specs);
    EXPECT_TRUE(EngineOk) << EngineError;
    std::vector<uint8_t> file((static_cast<size_t>(c.used) + 1) * kRow, 0);
    const auto header = DiskKeyHeader(-1, 0, c.used, kL, c.root, false, kEntries);
    std::copy(header.begin(), header.end(), file.begin());
    for (const Page& p : c.before) {
      const auto bytes = DiskPage(kL, p.leftmost, p.items);
      std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(p.number * kRow));
    }
    WriteFileBytes("T._IX", file);
    return Open("T");
  }
};

TEST_F(ShapeTest, PagesAfterOneOperation) {
  // Two leaves under root page 3: page 1, the separator, page 2.
  auto twoLeaves = [](std::vector<DiskItem> left, int separator, std::vector<DiskItem> right) {
    return std::vector<Page>{{1, 0, std::move(left)}, {2, 0, std::move(right)},
                             {3, 1, One(separator, 2)}};
  };
  // A root page 1 of 62 items i * 1000 with children 100 + i, but for the
  // children given (item, page).
  auto fullRoot = [](std::vector<std::pair<int, int32_t>> real) {
    std::vector<DiskItem> items = Keys(1000, 62000, 1000, 101);
    for (const auto& [item, page] : real) items[item - 1].child = page;
    return Page{1, 100, items};
  };
  auto rootItems = [](int from, int to, std::vector<std::pair<int, int32_t>> real) {
    std::vector<DiskItem> items = Keys(from * 1000, to * 1000, 1000, 100 + from);
    for (const auto& [item, page] : real) {
      if (item >= from && item <= to) items[item - from].child = page;
    }
    return items;
  };

  const std::vector<ShapeCase> cases = {
      // ---- Shifting a full leaf into its right sibling (n items): the full
      // page keeps (n + 64) div 2 of the 63 merged items.
      {"right shift n 31 hi 0", 3, 3,
       twoLeaves(Keys(100, 710, 10), 720, Keys(730, 1030, 10)), true, 5,
       {{1, 0, Cat({One(5, 0), Keys(100, 550, 10)})}, {2, 0, Keys(570, 1030, 10)},
        {3, 1, One(560, 2)}},
       3, 3, {}},
      {"right shift n 40 hi 62", 3, 3,
       twoLeaves(Keys(100, 710, 10), 720, Keys(730, 1120, 10)), true, 715,
       {{1, 0, Keys(100, 610, 10)},
        {2, 0, Cat({Keys(630, 710, 10), One(715, 0), Keys(720, 1120, 10)})},
        {3, 1, One(620, 2)}},
       3, 3, {}},
      {"right shift n 61 hi 30", 3, 3,
       twoLeaves(Keys(100, 710, 10), 720, Keys(730, 1330, 10)), true, 395,
       {{1, 0, Cat({Keys(100, 390, 10), One(395, 0), Keys(400, 700, 10)})},
        {2, 0, Keys(720, 1330, 10)}, {3, 1, One(710, 2)}},
       3, 3, {}},
      // ---- The last child shifts into its left sibling (e items): the
      // sibling ends with (e + 65) div 2 - 1 items.
      {"left shift e 31 hi 0", 3, 3,
       twoLeaves(Keys(100, 400, 10), 410, Keys(420, 1030, 10)), true, 415,
       {{1, 0, Cat({Keys(100, 410, 10), One(415, 0), Keys(420, 550, 10)})},
        {2, 0, Keys(570, 1030, 10)}, {3, 1, One(560, 2)}},
       3, 3, {}},
      {"left shift e 61 hi 62", 3, 3,
       twoLeaves(Keys(100, 700, 10), 710, Keys(720, 1330, 10)), true, 1335,
       {{1, 0, Keys(100, 710, 10)}, {2, 0, Cat({Keys(730, 1330, 10), One(1335, 0)})},
        {3, 1, One(720, 2)}},
       3, 3, {}},
      {"left shift e 45 hi 20", 3, 3,
       twoLeaves(Keys(100, 540, 10), 550, Keys(560, 1170, 10)), true, 755,
       {{1, 0, Keys(100, 630, 10)},
        {2, 0, Cat({Keys(650, 750, 10), One(755, 0), Keys(760, 1170, 10)})},
        {3, 1, One(640, 2)}},
       3, 3, {}},
      {"left shift e 40 hi 62", 3, 3,
       twoLeaves(Keys(100, 490, 10), 500, Keys(510, 1120, 10)), true, 1125,
       {{1, 0, Keys(100, 600, 10)}, {2, 0, Cat({Keys(620, 1120, 10), One(1125, 0)})},
        {3, 1, One(610, 2)}},
       3, 3, {}},
      // ---- An inner page receives the middle of a leaf split and shifts into
      // its right sibling B: the old separator takes B's leftmost child, B's
      // new leftmost child is the new separator's old child.
      {"inner right shift n 31", 1, 300,
       {{1, 2, One(5000, 3)},
        {2, 4, Cat({One(1620, 5), Keys(2250, 2850, 10, 102)})},
        {3, 200, Keys(6000, 6300, 10, 201)},
        {4, 0, Keys(1000, 1610, 10)},
        {5, 0, Keys(1630, 2240, 10)}},
       true, 995,
       {{1, 2, One(2700, 3)},
        {2, 4, Cat({One(1300, 301), One(1620, 5), Keys(2250, 2690, 10, 102)})},
        {3, 147, Cat({Keys(2710, 2850, 10, 148), One(5000, 200), Keys(6000, 6300, 10, 201)})},
        {4, 0, Cat({One(995, 0), Keys(1000, 1290, 10)})},
        {301, 0, Keys(1310, 1610, 10)},
        {5, 0, Keys(1630, 2240, 10)}},
       1, 301, {}},
      // ... and as the last child into its left sibling A.
      {"inner left shift e 40", 1, 300,
       {{1, 2, One(2000, 3)},
        {2, 100, Keys(1000, 1390, 10, 101)},
        {3, 200, Cat({Keys(3000, 8900, 100, 201), One(9000, 5), One(9100, 4)})},
        {4, 0, Keys(9101, 9162, 1)},
        {5, 0, Keys(9001, 9062, 1)}},
       true, 9163,
       {{1, 2, One(4000, 3)},
        {2, 100, Cat({Keys(1000, 1390, 10, 101), One(2000, 200), Keys(3000, 3900, 100, 201)})},
        {3, 211,
         Cat({Keys(4100, 8900, 100, 212), One(9000, 5), One(9100, 4), One(9132, 301)})},
        {4, 0, Keys(9101, 9131, 1)},
        {301, 0, Keys(9133, 9163, 1)},
        {5, 0, Keys(9001, 9062, 1)}},
       1, 301, {}},
      // ---- A full root receives the middle of a leaf split at hi = 31, 20
      // and 45 and is split itself; the new right half's leftmost child is
      // the middle item's child; a new root (page 303) holds the middle.
      {"root split hi 31", 1, 300,
       {fullRoot({{31, 2}, {32, 3}}), {2, 0, Keys(31001, 31062, 1)},
        {3, 0, Keys(32001, 32062, 1)}},
       true, 31063,
       {{1, 100, rootItems(1, 31, {{31, 2}})},
        {302, 301, rootItems(32, 62, {{32, 3}})},
        {303, 1, One(31032, 302)},
        {2, 0, Keys(31001, 31031, 1)},
        {301, 0, Keys(31033, 31063, 1)}},
       303, 303, {}},
      {"root split hi 20", 1, 300,
       {fullRoot({{20, 2}, {21, 3}}), {2, 0, Keys(20001, 20062, 1)},
        {3, 0, Keys(21001, 21062, 1)}},
       true, 20063,
       {{1, 100, Cat({rootItems(1, 20, {{20, 2}}), One(20032, 301), rootItems(21, 30, {{21, 3}})})},
        {302, 131, rootItems(32, 62, {})},
        {303, 1, One(31000, 302)},
        {2, 0, Keys(20001, 20031, 1)},
        {301, 0, Keys(20033, 20063, 1)}},
       303, 303, {}},
      {"root split hi 45", 1, 300,
       {fullRoot({{45, 2}, {46, 3}}), {2, 0, Keys(45001, 45062, 1)},
        {3, 0, Keys(46001, 46062, 1)}},
       true, 45063,
       {{1, 100, rootItems(1, 31, {})},
        {302, 132,
         Cat({rootItems(33, 45, {{45, 2}}), One(45032, 301), rootItems(46, 62, {{46, 3}})})},
        {303, 1, One(32000, 302)},
        {2, 0, Keys(45001, 45031, 1)},
        {301, 0, Keys(45033, 45063, 1)}},
       303, 303, {}},
      // ---- A leaf at 30 borrows k = (s - 30) div 2 from its right sibling of
      // s entries, or merges with it at 31.
      {"right borrow s 32", 3, 3,
       twoLeaves(Keys(100, 400, 10), 410, Keys(420, 730, 10)), false, 100,
       {{1, 0, Keys(110, 410, 10)}, {2, 0, Keys(430, 730, 10)}, {3, 1, One(420, 2)}},
       3, 3, {}},
      {"right borrow s 35", 3, 3,
       twoLeaves(Keys(100, 400, 10), 410, Keys(420, 760, 10)), false, 250,
       {{1, 0, Cat({Keys(100, 240, 10), Keys(260, 420, 10)})}, {2, 0, Keys(440, 760, 10)},
        {3, 1, One(430, 2)}},
       3, 3, {}},
      {"right merge s 31", 3, 3,
       twoLeaves(Keys(100, 400, 10), 410, Keys(420, 720, 10)), false, 400,
       {{1, 0, Cat({Keys(100, 390, 10), Keys(410, 720, 10)})}},
       1, 3, {3, 2}},
      // ... and the last child with its left sibling.
      {"left borrow s 33", 3, 3,
       twoLeaves(Keys(100, 420, 10), 430, Keys(440, 740, 10)), false, 440,
       {{1, 0, Keys(100, 410, 10)}, {2, 0, Cat({One(430, 0), Keys(450, 740, 10)})},
        {3, 1, One(420, 2)}},
       3, 3, {}},
      {"left borrow s 62", 3, 3,
       twoLeaves(Keys(100, 710, 10), 720, Keys(730, 1030, 10)), false, 1030,
       {{1, 0, Keys(100, 550, 10)}, {2, 0, Keys(570, 1020, 10)}, {3, 1, One(560, 2)}},
       3, 3, {}},
      {"left merge s 31", 3, 3,
       twoLeaves(Keys(100, 400, 10), 410, Keys(420, 720, 10)), false, 420,
       {{1, 0, Cat({Keys(100, 410, 10), Keys(430, 720, 10)})}},
       1, 3, {3, 2}},
      // ---- Three levels: a leaf merge leaves its inner page A at 30, which
      // borrows 2 from its right sibling B of 34.
      {"leaf merge then inner right borrow", 1, 300,
       {{1, 2, One(5000, 3)},
        {2, 4, Cat({One(1100, 5), Keys(1200, 4100, 100, 102)})},
        {3, 200, Keys(6000, 9300, 100, 201)},
        {4, 0, Keys(1001, 1031, 1)},
        {5, 0, Keys(1101, 1131, 1)}},
       false, 1001,
       {{1, 2, One(6100, 3)},
        {2, 4, Cat({Keys(1200, 4100, 100, 102), One(5000, 200), One(6000, 201)})},
        {3, 202, Keys(6200, 9300, 100, 203)},
        {4, 0, Cat({Keys(1002, 1031, 1), One(1100, 0), Keys(1101, 1131, 1)})}},
       1, 300, {5}},
      // ... with B of 31 the inner pages merge too, the root is left empty and
      // dropped: the free chain takes 5, then 3, then the old root 1.
      {"merges up to the root", 1, 300,
       {{1, 2, One(5000, 3)},
        {2, 4, Cat({One(1100, 5), Keys(1200, 4100, 100, 102)})},
        {3, 200, Keys(6000, 9000, 100, 201)},
        {4, 0, Keys(1001, 1031, 1)},
        {5, 0, Keys(1101, 1131, 1)}},
       false, 1001,
       {{2, 4, Cat({Keys(1200, 4100, 100, 102), One(5000, 200), Keys(6000, 9000, 100, 201)})},
        {4, 0, Cat({Keys(1002, 1031, 1), One(1100, 0), Keys(1101, 1131, 1)})}},
       2, 300, {1, 3, 5}},
      // ---- The last leaf of B merges into its left neighbour; B at 30, the
      // root's last child, borrows 2 from A of 35.
      {"leaf left merge then inner left borrow", 1, 300,
       {{1, 2, One(5000, 3)},
        {2, 100, Keys(1000, 4400, 100, 101)},
        {3, 200, Cat({Keys(6000, 8800, 100, 201), One(8900, 5), One(9000, 4)})},
        {4, 0, Keys(9001, 9031, 1)},
        {5, 0, Keys(8901, 8931, 1)}},
       false, 9031,
       {{1, 2, One(4300, 3)},
        {2, 100, Keys(1000, 4200, 100, 101)},
        {3, 134, Cat({One(4400, 135), One(5000, 200), Keys(6000, 8800, 100, 201), One(8900, 5)})},
        {5, 0, Cat({Keys(8901, 8931, 1), One(9000, 0), Keys(9001, 9030, 1)})}},
       1, 300, {4}},
      // ---- The root's entry is replaced by its predecessor from a leaf two
      // levels down (keeping the root item's child); that leaf merges into
      // its left neighbour, and its inner page A, at 30, borrows 5 from B.
      {"predecessor two levels down", 1, 300,
       {{1, 2, One(5000, 3)},
        {2, 100, Cat({Keys(1000, 3800, 100, 101), One(3900, 5), One(4000, 4)})},
        {3, 200, Keys(6000, 9900, 100, 201)},
        {4, 0, Keys(4001, 4031, 1)},
        {5, 0, Keys(3901, 3931, 1)}},
       false, 5000,
       {{1, 2, One(6400, 3)},
        {2, 100,
         Cat({Keys(1000, 3800, 100, 101), One(3900, 5), One(4031, 200), Keys(6000, 6300, 100, 201)})},
        {3, 205, Keys(6500, 9900, 100, 206)},
        {5, 0, Cat({Keys(3901, 3931, 1), One(4000, 0), Keys(4001, 4030, 1)})}},
       1, 300, {4}},
      // ... an inner entry (A's item 30) whose predecessor is the last entry
      // of the leaf left of it (the child of item 29); the leaf keeps 31 and
      // nothing else moves.
      {"predecessor in the leaf below", 1, 300,
       {{1, 2, One(5000, 3)},
        {2, 100, Cat({Keys(1000, 3700, 100, 101), One(3800, 5), One(3900, 130), One(4000, 131)})},
        {3, 200, Keys(6000, 9900, 100, 201)},
        {5, 0, Keys(3801, 3832, 1)}},
       false, 3900,
       {{2, 100, Cat({Keys(1000, 3700, 100, 101), One(3800, 5), One(3832, 130), One(4000, 131)})},
        {5, 0, Keys(3801, 3831, 1)}},
       1, 300, {}},
  };

  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine::RecordStore* store = Build(c);
    ASSERT_NE(store, nullptr);
    if (c.insert) {
      engine::InsertKey(store, 1, c.key, Num(c.key));
    } else {
      engine::RemoveKey(store, 1, c.key, Num(c.key));
    }
    ASSERT_TRUE(EngineOk) << EngineError;
    const int32_t freeHead = c.freed.empty() ? -1 : c.freed.front();
    EXPECT_EQ(PageOnDisk(store, "T", 1, 0, 26),
              DiskKeyHeader(freeHead, static_cast<int32_t>(c.freed.size()), c.usedAfter, kL,
                            c.rootAfter, false, kEntries + (c.insert ? 1 : -1)));
    for (const Page& p : c.after) {
      const auto expected = DiskPage(kL, p.leftmost, p.items);
      EXPECT_EQ(PageOnDisk(store, "T", 1, p.number, expected.size()), expected)
          << "page " << p.number;
    }
    for (size_t i = 0; i < c.freed.size(); ++i) {
      std::vector<uint8_t> link;
      Put32(link, i + 1 < c.freed.size() ? c.freed[i + 1] : -1);
      EXPECT_EQ(PageOnDisk(store, "T", 1, c.freed[i], 4), link) << "free page " << c.freed[i];
    }
    Close(&store);
    ASSERT_EQ(std::remove("T._DA"), 0);
    ASSERT_EQ(std::remove("T._IX"), 0);
  }
}

// Page numbers of the pool's buffers from the most recently used on (0 for
// a free buffer).
std::vector<int32_t> RingFront(size_t n) {
  std::vector<int32_t> pages;
  engine::PageDescriptor* d = platform::FarAs<engine::PageDescriptor>(engine::HeadDescriptor()->next);
  for (size_t i = 0; i < n; ++i) {
    pages.push_back(d->owner ? d->pageNumber : 0);
    d = platform::FarAs<engine::PageDescriptor>(d->next);
  }
  return pages;
}

// Which buffers an operation used last, and in which order: a split leaves
// the new page in front of the page it split (no second fetch of the full
// page after the new one is taken); a predecessor moved up leaves the page
// that received it in front of the leaf it came from.
TEST_F(ShapeTest, BufferRecencyAfterOneOperation) {
  struct RingCase {
    const char* name;
    ShapeCase tree;
    std::vector<int32_t> front;
  };
  const std::vector<RingCase> cases = {
      // GetPage 1, 1; NewPage 2 (right half); NewPage 3 (new root).
      {"root leaf split",
       {"", 1, 1, {{1, 0, Keys(100, 710, 10)}}, true, 5, {}, 0, 0, {}},
       {3, 2, 1, 0}},
      // GetPage 3, 2, 2; shift: 3, 1 (full); NewPage 4; parent level: 3.
      {"split beside a full left sibling",
       {"", 3, 3,
        {{1, 0, Keys(100, 710, 10)}, {2, 0, Keys(730, 1340, 10)}, {3, 1, One(720, 2)}},
        true, 1345, {}, 0, 0, {}},
       {3, 4, 1, 2, 0}},
      // GetPage 3, 1, 1; shift: 3, 2.
      {"shift into the right sibling",
       {"", 3, 3,
        {{1, 0, Keys(100, 710, 10)}, {2, 0, Keys(730, 1020, 10)}, {3, 1, One(720, 2)}},
        true, 715, {}, 0, 0, {}},
       {2, 3, 1, 0}},
      // GetPage 3; predecessor: 1, then the found item's page 3 again.
      {"predecessor without underflow",
       {"", 3, 3,
        {{1, 0, Keys(100, 710, 10)}, {2, 0, Keys(730, 1020, 10)}, {3, 1, One(720, 2)}},
        false, 720, {}, 0, 0, {}},
       {3, 1, 0}},
      // GetPage 3; predecessor: 1, 3; repair: 3, 1, 2 (borrow).
      {"predecessor then borrow",
       {"", 3, 3,
        {{1, 0, Keys(100, 400, 10)}, {2, 0, Keys(730, 1040, 10)}, {3, 1, One(720, 2)}},
        false, 720, {}, 0, 0, {}},
       {2, 1, 3, 0}},
      // GetPage 3, 1; repair: 3, 1, 2; the merge frees 2; the empty root 3
      // is fetched and freed: the freed buffers wait at the far end.
      {"merge and dropped root",
       {"", 3, 3,
        {{1, 0, Keys(100, 400, 10)}, {2, 0, Keys(730, 1030, 10)}, {3, 1, One(720, 2)}},
        false, 100, {}, 0, 0, {}},
       {1, 0, 0}},
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine::RecordStore* store = Build(c.tree);
    ASSERT_NE(store, nullptr);
    if (c.tree.insert) {
      engine::InsertKey(store, 1, c.tree.key, Num(c.tree.key));
    } else {
      engine::RemoveKey(store, 1, c.tree.key, Num(c.tree.key));
    }
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_EQ(RingFront(c.front.size()), c.front);
    Close(&store);  // frees every buffer of the store
    ASSERT_EQ(std::remove("T._DA"), 0);
    ASSERT_EQ(std::remove("T._IX"), 0);
  }
}

}  // namespace
}  // namespace btree_test
