// Key insertion: the first root, the 31 | 1 | 31 split and the new root,
// shifting into a right or left neighbour, splitting when the chosen
// neighbour is full, and the codes 10230 and 10125.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "btree_support.h"

namespace btree_test {
namespace {

using engine::EngineError;
using engine::EngineOk;

constexpr int kL = 5;  // every key of these tests has exactly five characters

class InsertTest : public BtreeTest {
 protected:
  void SetUp() override {
    BtreeTest::SetUp();
    store_ = Make("T", {{kL, 0}});
  }
  // Items Num(from), Num(from + step), ... Num(to) of a leaf.
  static std::vector<DiskItem> Leaf(int from, int to, int step) {
    std::vector<DiskItem> items;
    for (int n = from; n <= to; n += step) items.push_back({1000 + n, 0, Num(n)});
    return items;
  }
  std::vector<uint8_t> Page(int32_t page, int items) {
    return PageOnDisk(store_, "T", 1, page, 6 + static_cast<size_t>(items) * (kL + 9));
  }
  std::vector<uint8_t> Header() { return PageOnDisk(store_, "T", 1, 0, 26); }

  engine::RecordStore* store_ = nullptr;
};

TEST_F(InsertTest, FirstEntryMakesARootLeaf) {
  Insert(store_, 1, 77, "ABCDE");
  EXPECT_EQ(store_->Keys[1]->RootPage, 1);
  EXPECT_EQ(Page(1, 1), DiskPage(kL, 0, {{77, 0, "ABCDE"}}));
  EXPECT_EQ(Header(), DiskKeyHeader(-1, 0, 1, kL, 1, false, 1));
}

// The 63rd ascending entry splits the root leaf: 31 stay in page 1, the 32nd
// goes up into the new root (page 3), 31 go to the new page 2.
TEST_F(InsertTest, SixtyThirdAscendingEntrySplitsTheRoot) {
  InsertRange(store_, 1, 1, 62);
  EXPECT_EQ(engine::TreeShape(store_, 1), "p1:62");
  Insert(store_, 1, 1063, Num(63));
  EXPECT_EQ(engine::TreeShape(store_, 1), "p3:1 | p1:31 p2:31");
  EXPECT_EQ(Page(1, 31), DiskPage(kL, 0, Leaf(1, 31, 1)));
  EXPECT_EQ(Page(2, 31), DiskPage(kL, 0, Leaf(33, 63, 1)));
  EXPECT_EQ(Page(3, 1), DiskPage(kL, 1, {{1032, 2, Num(32)}}));
  EXPECT_EQ(Header(), DiskKeyHeader(-1, 0, 3, kL, 3, false, 63));
  ExpectSound(store_, 1);
}

// A full page of the even numbers 2..124 receives one more: whichever way
// the new entry falls, the 63 in order split 31 | 1 | 31; with hi = 31 the
// new entry itself is the separator.
TEST_F(InsertTest, SplitMiddleForEveryPlaceOfTheNewEntry) {
  struct Case {
    int added;
    int middle;
  };
  for (const Case c : {Case{63, 63}, Case{1, 62}, Case{125, 64}, Case{61, 62}, Case{65, 64}}) {
    SCOPED_TRACE(c.added);
    TearDown();
    SetUp();
    InsertRange(store_, 1, 2, 124, 2);
    Insert(store_, 1, 1000 + c.added, Num(c.added));
    EXPECT_EQ(engine::TreeShape(store_, 1), "p3:1 | p1:31 p2:31");
    EXPECT_EQ(Page(3, 1), DiskPage(kL, 1, {{1000 + c.middle, 2, Num(c.middle)}}));
    std::string error;
    const auto entries = engine::ListEntries(store_, 1, &error);
    ASSERT_EQ(entries.size(), 63u);
    EXPECT_EQ(entries[31].key, Num(c.middle));
    ExpectSound(store_, 1);
  }
}

// Page 1 full (10, 15, .. 315), its right sibling with 40 entries: a new
// entry in page 1 gives T = 103; page 1 keeps 52, the sibling gets 51, and
// no page is allocated.
TEST_F(InsertTest, ShiftIntoRightSiblingOfForty) {
  InsertRange(store_, 1, 10, 630, 10);   // p1 10..310 | 320 | p2 330..630
  InsertRange(store_, 1, 640, 720, 10);  // p2 now 40
  InsertRange(store_, 1, 15, 315, 10);   // p1 now 62
  EXPECT_EQ(engine::TreeShape(store_, 1), "p3:1 | p1:62 p2:40");
  Insert(store_, 1, 1003, Num(3));
  EXPECT_EQ(engine::TreeShape(store_, 1), "p3:1 | p1:52 p2:51");
  EXPECT_EQ(store_->Keys[1]->UsedCount, 3);
  // merged: 3, 10, 15, .. 315; the 53rd (265) goes up.
  std::vector<DiskItem> left = {{1003, 0, Num(3)}};
  for (int n = 10; n <= 260; n += 5) left.push_back({1000 + n, 0, Num(n)});
  ASSERT_EQ(left.size(), 52u);
  std::vector<DiskItem> right;
  for (int n = 270; n <= 315; n += 5) right.push_back({1000 + n, 0, Num(n)});
  right.push_back({1320, 0, Num(320)});
  for (int n = 330; n <= 720; n += 10) right.push_back({1000 + n, 0, Num(n)});
  ASSERT_EQ(right.size(), 51u);
  EXPECT_EQ(Page(1, 52), DiskPage(kL, 0, left));
  EXPECT_EQ(Page(2, 51), DiskPage(kL, 0, right));
  EXPECT_EQ(Page(3, 1), DiskPage(kL, 1, {{1265, 2, Num(265)}}));
  ExpectSound(store_, 1);
}

// The last child is full and its left sibling holds 31: the sibling takes
// the old separator and the first merged items up to 47 in all.
TEST_F(InsertTest, ShiftIntoLeftSiblingFromTheLastChild) {
  InsertRange(store_, 1, 10, 630, 10);  // p1 10..310 | 320 | p2 330..630
  InsertRange(store_, 1, 640, 940, 10);  // p2 now 62
  EXPECT_EQ(engine::TreeShape(store_, 1), "p3:1 | p1:31 p2:62");
  Insert(store_, 1, 1950, Num(950));
  EXPECT_EQ(engine::TreeShape(store_, 1), "p3:1 | p1:47 p2:47");
  std::vector<DiskItem> left = Leaf(10, 320, 10);
  for (const DiskItem& item : Leaf(330, 470, 10)) left.push_back(item);
  ASSERT_EQ(left.size(), 47u);
  EXPECT_EQ(Page(1, 47), DiskPage(kL, 0, left));
  EXPECT_EQ(Page(2, 47), DiskPage(kL, 0, Leaf(490, 950, 10)));
  EXPECT_EQ(Page(3, 1), DiskPage(kL, 1, {{1480, 2, Num(480)}}));
  ExpectSound(store_, 1);
}

// A full rightmost page whose left sibling is full is split, although the
// first page of the same parent has room.
TEST_F(InsertTest, FullRightmostWithFullLeftSiblingSplits) {
  const int next = InsertUntilShape(store_, 1, "p3:2 | p1:62 p2:62 p4:62") + 1;
  ASSERT_EQ(engine::TreeShape(store_, 1), "p3:2 | p1:62 p2:62 p4:62");
  Remove(store_, 1, 1001, Num(1));  // page 1 now has room
  EXPECT_EQ(engine::TreeShape(store_, 1), "p3:2 | p1:61 p2:62 p4:62");
  Insert(store_, 1, 1000 + next, Num(next));
  EXPECT_EQ(engine::TreeShape(store_, 1), "p3:3 | p1:61 p2:62 p4:31 p5:31");
  EXPECT_EQ(store_->Keys[1]->UsedCount, 5);
  ExpectSound(store_, 1);
}

TEST_F(InsertTest, CodesOfRefusedEntries) {
  engine::RecordStore* dup = Make("D", {{kL, 1}});
  struct Case {
    engine::RecordStore* store;
    engine::RecRef ref;
    std::string key;
    int16_t code;
  };
  const std::vector<Case> cases = {
      {store_, 1, "AAAAA", 0},
      {store_, 2, "AAAAA", engine::kAddKeyFailed},  // unique: any other ref too
      {store_, 1, "AAAAAB", engine::kKeyTooLong},
      {store_, 1, "", 0},                            // an empty key is a key
      {dup, 7, "AAAAA", 0},
      {dup, 7, "AAAAA", engine::kAddKeyFailed},      // same string and ref
      {dup, 3, "AAAAA", 0},
      {dup, 9, "BBBBBB", engine::kKeyTooLong},
  };
  for (const Case& c : cases) {
    const int32_t before = c.store->Keys[1]->EntryCount;
    engine::InsertKey(c.store, 1, c.ref, c.key);
    EXPECT_EQ(EngineError, c.code) << c.key << " " << c.ref;
    EXPECT_EQ(EngineOk, c.code == 0);
    EXPECT_EQ(c.store->Keys[1]->EntryCount, before + (c.code == 0 ? 1 : 0));
  }
  std::string error;
  EXPECT_EQ(engine::ListEntries(dup, 1, &error),
            (std::vector<engine::TreeEntry>{{"AAAAA", 3}, {"AAAAA", 7}}));
  EXPECT_EQ(engine::ListEntries(store_, 1, &error),
            (std::vector<engine::TreeEntry>{{"", 1}, {"AAAAA", 1}}));
}

// A key that is too long touches nothing, not even the NotClosed byte.
TEST_F(InsertTest, TooLongKeyLeavesTheStoreUnchanged) {
  engine::InsertKey(store_, 1, 1, "ABCDEF");
  EXPECT_EQ(EngineError, engine::kKeyTooLong);
  EXPECT_FALSE(store_->Modified);
  EXPECT_EQ(ReadFileBytes("T._DA")[20], 0);
}

// After close and reopen the tree reads back as it was written.
TEST_F(InsertTest, TreeSurvivesReopen) {
  for (int i = 0; i < 1500; ++i) Insert(store_, 1, i + 1, Num((i * 7919) % 100000));
  std::string error;
  const auto before = engine::ListEntries(store_, 1, &error);
  Close(&store_);
  store_ = Open("T");
  ExpectSound(store_, 1);
  EXPECT_EQ(engine::ListEntries(store_, 1, &error), before);
  EXPECT_EQ(store_->Keys[1]->EntryCount, 1500);
}

}  // namespace
}  // namespace btree_test
