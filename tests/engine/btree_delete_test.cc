// Key deletion: the only entry, an inner entry replaced by its predecessor,
// borrowing from and merging with either neighbour, the dropped root, and
// the code 10220.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "btree_support.h"

namespace btree_test {
namespace {

using engine::EngineError;
using engine::EngineOk;

constexpr int kL = 5;

class DeleteTest : public BtreeTest {
 protected:
  void SetUp() override {
    BtreeTest::SetUp();
    store_ = Make("T", {{kL, 0}});
  }
  static std::vector<DiskItem> Leaf(int from, int to, int step) {
    std::vector<DiskItem> items;
    for (int n = from; n <= to; n += step) items.push_back({1000 + n, 0, Num(n)});
    return items;
  }
  static std::vector<DiskItem> Join(std::vector<DiskItem> a, const std::vector<DiskItem>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  std::vector<uint8_t> Page(int32_t page, size_t items) {
    return PageOnDisk(store_, "T", 1, page, 6 + items * (kL + 9));
  }
  std::vector<uint8_t> Header() { return PageOnDisk(store_, "T", 1, 0, 26); }
  // The link in the first 4 bytes of a free page.
  std::vector<uint8_t> Link(int32_t page) { return PageOnDisk(store_, "T", 1, page, 4); }
  static std::vector<uint8_t> Bytes32(int32_t v) {
    std::vector<uint8_t> out;
    Put32(out, v);
    return out;
  }
  // 10..310 | 320 | 330..630 in pages 1, 3 (root) and 2.
  void TwoLeaves() { InsertRange(store_, 1, 10, 630, 10); }

  engine::RecordStore* store_ = nullptr;
};

TEST_F(DeleteTest, OnlyEntryFreesTheRoot) {
  Insert(store_, 1, 5, "ABCDE");
  Remove(store_, 1, 5, "ABCDE");
  EXPECT_EQ(store_->Keys[1]->RootPage, 0);
  EXPECT_EQ(Header(), DiskKeyHeader(1, 1, 1, kL, 0, false, 0));
  EXPECT_EQ(Link(1), Bytes32(-1));
  engine::RecRef ref = 0;
  engine::LookupKey(store_, 1, &ref, "ABCDE");
  EXPECT_EQ(EngineError, engine::kKeyNotFound);
  ExpectSound(store_, 1);
  // The next entry reuses the freed page.
  Insert(store_, 1, 6, "FGHIJ");
  EXPECT_EQ(Header(), DiskKeyHeader(-1, 0, 1, kL, 1, false, 1));
}

// The root's entry 320 is removed: the greatest entry of its left subtree
// (310) takes its place; the item keeps its child (page 2).
TEST_F(DeleteTest, InnerEntryTakesItsPredecessor) {
  TwoLeaves();
  InsertRange(store_, 1, 15, 55, 10);  // page 1 holds 36
  Remove(store_, 1, 1320, Num(320));
  EXPECT_EQ(engine::TreeShape(store_, 1), "p3:1 | p1:35 p2:31");
  EXPECT_EQ(Page(3, 1), DiskPage(kL, 1, {{1310, 2, Num(310)}}));
  ExpectSound(store_, 1);
}

// A unique key's entry goes whatever RecRef the caller gives.
TEST_F(DeleteTest, UniqueKeyIgnoresTheRef) {
  Insert(store_, 1, 5, "ABCDE");
  Remove(store_, 1, 999, "ABCDE");
  EXPECT_EQ(store_->Keys[1]->EntryCount, 0);
}

// Page 1 drops to 30 beside a right sibling of 62: it borrows 16, both end
// with 46, and the sibling's former 16th entry (480) is the new separator.
TEST_F(DeleteTest, BorrowSixteenFromAFullRightSibling) {
  TwoLeaves();
  InsertRange(store_, 1, 640, 940, 10);  // page 2 holds 62
  Remove(store_, 1, 1010, Num(10));
  EXPECT_EQ(engine::TreeShape(store_, 1), "p3:1 | p1:46 p2:46");
  EXPECT_EQ(Page(1, 46), DiskPage(kL, 0, Leaf(20, 470, 10)));
  EXPECT_EQ(Page(2, 46), DiskPage(kL, 0, Leaf(490, 940, 10)));
  EXPECT_EQ(Page(3, 1), DiskPage(kL, 1, {{1480, 2, Num(480)}}));
  ExpectSound(store_, 1);
}

// With a right sibling of 32 one entry is borrowed (31 and 31); with 31 the
// two are merged into page 1, the sibling is freed, and the root, left
// empty, gives way to the merged page.
TEST_F(DeleteTest, BorrowOneOrMergeAtThirtyOne) {
  TwoLeaves();
  Insert(store_, 1, 1640, Num(640));  // page 2 holds 32
  Remove(store_, 1, 1010, Num(10));
  EXPECT_EQ(engine::TreeShape(store_, 1), "p3:1 | p1:31 p2:31");
  EXPECT_EQ(Page(1, 31), DiskPage(kL, 0, Leaf(20, 320, 10)));
  EXPECT_EQ(Page(3, 1), DiskPage(kL, 1, {{1330, 2, Num(330)}}));

  Remove(store_, 1, 1020, Num(20));  // page 1 at 30 again, page 2 holds 31
  EXPECT_EQ(engine::TreeShape(store_, 1), "p1:62");
  EXPECT_EQ(store_->Keys[1]->RootPage, 1);
  EXPECT_EQ(Page(1, 62), DiskPage(kL, 0, Leaf(30, 640, 10)));
  // Page 2 was freed first, then the old root 3.
  EXPECT_EQ(Header(), DiskKeyHeader(3, 2, 3, kL, 1, false, 62));
  EXPECT_EQ(Link(3), Bytes32(2));
  EXPECT_EQ(Link(2), Bytes32(-1));
  ExpectSound(store_, 1);
}

// The last child (page 2) drops to 30 and borrows from its left sibling of
// 62: the sibling's last 15 entries and the old separator come over, and
// the sibling's 47th entry (240) goes up.
TEST_F(DeleteTest, LastChildBorrowsFromItsLeftSibling) {
  TwoLeaves();
  InsertRange(store_, 1, 15, 315, 10);  // page 1 holds 10, 15, .. 315
  // With every page clean, the sibling's loss must make it dirty by itself.
  engine::FlushStore(store_);
  Remove(store_, 1, 1630, Num(630));
  EXPECT_EQ(engine::TreeShape(store_, 1), "p3:1 | p1:46 p2:46");
  EXPECT_EQ(Page(1, 46), DiskPage(kL, 0, Leaf(10, 235, 5)));
  EXPECT_EQ(Page(2, 46),
            DiskPage(kL, 0, Join(Join(Leaf(245, 315, 5), Leaf(320, 320, 1)), Leaf(330, 620, 10))));
  EXPECT_EQ(Page(3, 1), DiskPage(kL, 1, {{1240, 2, Num(240)}}));
  ExpectSound(store_, 1);
  // Reading the sibling back from the file (not from the pool) shows it too.
  Close(&store_);
  store_ = Open("T");
  ExpectSound(store_, 1);
}

TEST_F(DeleteTest, LastChildMergesIntoItsLeftSibling) {
  TwoLeaves();
  Remove(store_, 1, 1630, Num(630));
  EXPECT_EQ(engine::TreeShape(store_, 1), "p1:62");
  EXPECT_EQ(Page(1, 62), DiskPage(kL, 0, Leaf(10, 620, 10)));
  EXPECT_EQ(Header(), DiskKeyHeader(3, 2, 3, kL, 1, false, 62));
  EXPECT_EQ(Link(3), Bytes32(2));
  ExpectSound(store_, 1);
}

// Of three children 62 | 31 | 31, the last one at 30 merges with its left
// neighbour, never with the full page further away.
TEST_F(DeleteTest, LastChildNeverUsesAPageFurtherAway) {
  const int last = InsertUntilShape(store_, 1, "p3:2 | p1:62 p2:31 p4:31");
  ASSERT_EQ(engine::TreeShape(store_, 1), "p3:2 | p1:62 p2:31 p4:31");
  Remove(store_, 1, 1000 + last, Num(last));
  EXPECT_EQ(engine::TreeShape(store_, 1), "p3:1 | p1:62 p2:62");
  EXPECT_EQ(store_->Keys[1]->FreeHead, 4);
  ExpectSound(store_, 1);
}

TEST_F(DeleteTest, MissingDuplicateChangesNothing) {
  engine::RecordStore* dup = Make("D", {{kL, 1}});
  Insert(dup, 1, 3, "X");
  Insert(dup, 1, 7, "X");
  engine::FlushStore(dup);
  const auto before = ReadFileBytes("D._IX");
  engine::RemoveKey(dup, 1, 5, "X");
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(EngineError, engine::kDeleteKeyFailed);
  EXPECT_EQ(dup->Keys[1]->EntryCount, 2);
  engine::FlushStore(dup);
  EXPECT_EQ(ReadFileBytes("D._IX"), before);
  std::string error;
  EXPECT_EQ(engine::ListEntries(dup, 1, &error),
            (std::vector<engine::TreeEntry>{{"X", 3}, {"X", 7}}));
  engine::RemoveKey(store_, 1, 1, "X");
  EXPECT_EQ(EngineError, engine::kDeleteKeyFailed);  // an empty tree
}

// Deleting every entry of a three-level tree in an order that takes inner
// entries and leaf entries alike leaves an empty tree with every page on
// the free chain.
TEST_F(DeleteTest, EmptyingADeepTree) {
  const int n = 5000;
  InsertRange(store_, 1, 1, n);
  for (int i = 0; i < n; ++i) {
    const int k = 1 + static_cast<int>((static_cast<int64_t>(i) * 3001) % n);
    Remove(store_, 1, 1000 + k, Num(k));
    if (i % 500 == 0) ExpectSound(store_, 1);
  }
  EXPECT_EQ(store_->Keys[1]->RootPage, 0);
  EXPECT_EQ(store_->Keys[1]->FreeCount, store_->Keys[1]->UsedCount);
  ExpectSound(store_, 1);
}

}  // namespace
}  // namespace btree_test
