// Key search: LookupKey, LocateKey and StepKey on real stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "btree_support.h"

namespace btree_test {
namespace {

using engine::EngineError;
using engine::EngineOk;
using engine::RecRef;

class SearchTest : public BtreeTest {};

TEST_F(SearchTest, EmptyTreeFindsNothingAndHasNoNextKey) {
  engine::RecordStore* store = Make("S", {{5, 0}});
  RecRef ref = 99;
  engine::LookupKey(store, 1, &ref, "ABC");
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(EngineError, engine::kKeyNotFound);

  engine::ResetStatus();
  store->Keys[1]->PositionValid = false;
  std::string key;
  engine::inner::StepKey(store, 1, &ref, &key);
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(EngineError, engine::kNoNextKey);
  EXPECT_TRUE(store->Keys[1]->PositionValid);
  EXPECT_EQ(store->Keys[1]->Depth, 0);
}

TEST_F(SearchTest, PrefixSortsFirstAndIsNotFoundForItsExtension) {
  engine::RecordStore* store = Make("S", {{5, 0}});
  Insert(store, 1, 2, "ABC");
  RecRef ref = 0;
  engine::LookupKey(store, 1, &ref, "AB");
  EXPECT_EQ(EngineError, engine::kKeyNotFound);
  Insert(store, 1, 1, "AB");
  engine::LookupKey(store, 1, &ref, "AB");
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(ref, 1);
  engine::LookupKey(store, 1, &ref, "ABC");
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(ref, 2);
  std::string error;
  EXPECT_EQ(engine::ListEntries(store, 1, &error),
            (std::vector<engine::TreeEntry>{{"AB", 1}, {"ABC", 2}}));
}

TEST_F(SearchTest, HighBytesAndCaseOrder) {
  engine::RecordStore* store = Make("S", {{3, 0}});
  Insert(store, 1, 1, "\xE9t");
  Insert(store, 1, 2, "a");
  Insert(store, 1, 3, "Z");
  Insert(store, 1, 4, "~");
  std::string error;
  EXPECT_EQ(engine::ListEntries(store, 1, &error),
            (std::vector<engine::TreeEntry>{{"Z", 3}, {"a", 2}, {"~", 4}, {"\xE9t", 1}}));
}

TEST_F(SearchTest, DuplicatesLookupGivesSmallestRef) {
  engine::RecordStore* store = Make("S", {{3, 1}});
  Insert(store, 1, 7, "X");
  Insert(store, 1, 3, "X");
  Insert(store, 1, 12, "X");
  Insert(store, 1, 1, "XA");  // the next key string does not match X
  RecRef ref = 0;
  engine::LookupKey(store, 1, &ref, "X");
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(ref, 3);
  // A key string of which only a longer one exists is not found.
  engine::LookupKey(store, 1, &ref, "W");
  EXPECT_EQ(EngineError, engine::kKeyNotFound);
  // Past the last entry: the step's 10250 is reported as 10200.
  engine::LookupKey(store, 1, &ref, "XB");
  EXPECT_EQ(EngineError, engine::kKeyNotFound);
}

// A search key of 41 or more characters is cut to 40: it finds the entry of
// the first 40, and inserting it on a key of length 40 stores those 40.
TEST_F(SearchTest, LongSearchKeyIsTruncatedToForty) {
  engine::RecordStore* store = Make("S", {{40, 0}});
  const std::string forty(40, 'K');
  Insert(store, 1, 5, forty + "EXTRA");
  RecRef ref = 0;
  engine::LookupKey(store, 1, &ref, forty);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(ref, 5);
  engine::LookupKey(store, 1, &ref, forty + "Y");
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(ref, 5);
  std::string error;
  EXPECT_EQ(engine::ListEntries(store, 1, &error), (std::vector<engine::TreeEntry>{{forty, 5}}));
}

TEST_F(SearchTest, BadKeyNumber) {
  engine::RecordStore* store = Make("S", {{5, 0}, {5, 0}});
  RecRef ref = 0;
  for (int key : {0, 3}) {
    engine::LookupKey(store, key, &ref, "A");
    EXPECT_EQ(EngineError, engine::kBadKeyNumber) << key;
  }
}

// Walks the whole index with StepKey from depth 0.
std::vector<engine::TreeEntry> StepAll(engine::RecordStore* store, int key) {
  std::vector<engine::TreeEntry> out;
  engine::KeyDescriptor* kd = store->Keys[key];
  kd->Depth = 0;
  kd->PositionValid = true;
  for (;;) {
    RecRef ref = 0;
    std::string text;
    engine::ResetStatus();
    engine::inner::StepKey(store, key, &ref, &text);
    if (!EngineOk) {
      EXPECT_EQ(EngineError, engine::kNoNextKey);
      break;
    }
    out.push_back({text, ref});
  }
  return out;
}

// Through three levels: every climb out of a last leaf reaches the first
// ancestor that has an item to the right, and the end of the index fails
// with 10250 at the root.
TEST_F(SearchTest, StepKeyWalksThreeLevelsInOrder) {
  engine::RecordStore* store = Make("S", {{5, 0}});
  const int n = 5000;  // ascending inserts fill pages to 62: three levels
  for (int i = 1; i <= n; ++i) Insert(store, 1, i, Num(i * 2));
  ExpectSound(store, 1);
  const std::string shape = engine::TreeShape(store, 1);
  ASSERT_EQ(std::count(shape.begin(), shape.end(), '|'), 2) << shape;
  const auto stepped = StepAll(store, 1);
  ASSERT_EQ(stepped.size(), static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    EXPECT_EQ(stepped[i - 1], (engine::TreeEntry{Num(i * 2), i}));
  }
}

// LocateKey of a key smaller than every entry leaves depth 0; the step from
// there gives the first entry. LocateKey of a key between entries leaves the
// greatest smaller one; the step gives the next greater.
TEST_F(SearchTest, LocateThenStep) {
  engine::RecordStore* store = Make("S", {{5, 0}});
  for (int i = 1; i <= 200; ++i) Insert(store, 1, i, Num(i * 10));
  struct Case {
    std::string search;
    bool found;
    std::string next;
  };
  const std::vector<Case> cases = {
      {"00000", false, Num(10)},   {Num(10), true, Num(20)},  {Num(315), false, Num(320)},
      {Num(320), true, Num(330)},  {Num(1995), false, Num(2000)},
  };
  for (const Case& c : cases) {
    uint8_t key[engine::kKeyBytes];
    engine::inner::MakeSearchKey(c.search, key);
    RecRef ref = 0;
    engine::ResetStatus();
    engine::inner::LocateKey(store, 1, &ref, key);
    EXPECT_EQ(EngineOk, c.found) << c.search;
    EXPECT_EQ(EngineError, 0);
    EXPECT_TRUE(store->Keys[1]->PositionValid);
    if (c.search == "00000") {
      EXPECT_EQ(store->Keys[1]->Depth, 0);
    }
    std::string text;
    engine::ResetStatus();
    engine::inner::StepKey(store, 1, &ref, &text);
    ASSERT_TRUE(EngineOk) << c.search << " " << EngineError;
    EXPECT_EQ(text, c.next) << c.search;
    EXPECT_EQ(ref, std::stoi(c.next) / 10);
  }
  // From the last entry there is no next one.
  uint8_t key[engine::kKeyBytes];
  engine::inner::MakeSearchKey(Num(2000), key);
  RecRef ref = 0;
  engine::inner::LocateKey(store, 1, &ref, key);
  std::string text;
  engine::ResetStatus();
  engine::inner::StepKey(store, 1, &ref, &text);
  EXPECT_EQ(EngineError, engine::kNoNextKey);
}

// An insertion clears the position; the next step finds its place again from
// the caller's key and reference, or fails with 10255 when re-positioning is
// off.
TEST_F(SearchTest, StepAfterChangeRepositions) {
  engine::RecordStore* store = Make("S", {{5, 1}});
  for (int i = 1; i <= 100; ++i) Insert(store, 1, i, Num(i * 10));
  uint8_t key[engine::kKeyBytes];
  engine::inner::MakeSearchKey(Num(500), key);
  RecRef ref = 50;
  engine::inner::LocateKey(store, 1, &ref, key);
  ASSERT_TRUE(EngineOk);
  Insert(store, 1, 7, Num(500));  // same string, smaller ref: before the current entry
  Insert(store, 1, 99, Num(500));  // after it
  EXPECT_FALSE(store->Keys[1]->PositionValid);
  std::string text = Num(500);
  engine::ResetStatus();
  engine::inner::StepKey(store, 1, &ref, &text);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(text, Num(500));
  EXPECT_EQ(ref, 99);

  Insert(store, 1, 1, Num(5));
  store->Keys[1]->RepositionAllowed = false;
  engine::ResetStatus();
  engine::inner::StepKey(store, 1, &ref, &text);
  EXPECT_EQ(EngineError, engine::kNoKeyPosition);
}

}  // namespace
}  // namespace btree_test
