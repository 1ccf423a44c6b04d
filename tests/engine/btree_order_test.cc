// Key order (CompareKeys) and the search within one page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/btree.h"
#include "engine/index_page.h"
#include "engine/page_pool.h"
#include "tests/support/fresh_state_test.h"

namespace {

using engine::inner::CompareKeys;

// Builds a key buffer in the form CompareKeys reads: the characters, then zeros up to 41 bytes.
// "AB" becomes 'A', 'B' and 39 zeros. A string of 41 or more characters would leave no zero at the
// end.
std::vector<uint8_t> Z(const std::string& s) {
  std::vector<uint8_t> out(s.begin(), s.end());
  out.resize(41, 0);
  return out;
}

struct OrderCase {
  const char* name;
  std::string a;
  std::string b;
  // The refs affect the result only in rows where duplicates is true and both strings are equal.
  int32_t refA;
  int32_t refB;
  bool duplicates;
  int expected;
};

using KeyOrder = test_support::FreshStateTest;

TEST_F(KeyOrder, CasesOfTheOrder) {
  // In the last row INT32_MAX minus -1 is 2^31, which wraps to INT32_MIN in 32 bits. The negative
  // difference gives -1 although refA is the larger ref.
  const std::vector<OrderCase> cases = {
      {"equal", "ABC", "ABC", 1, 2, false, 0},
      {"prefix first", "AB", "ABC", 0, 0, false, -1},
      {"extension after", "ABC", "AB", 0, 0, false, 1},
      {"empty before all", "", "A", 0, 0, false, -1},
      {"empty equals empty", "", "", 5, 5, false, 0},
      {"byte above 127 after ASCII", "\x80", "~", 0, 0, false, 1},
      {"0xFF after 0x80", "A\xFF", "A\x80", 0, 0, false, 1},
      {"lower a after upper Z", "a", "Z", 0, 0, false, 1},
      {"no case folding", "abc", "ABC", 0, 0, false, 1},
      {"refs ignored without duplicates", "X", "X", 3, 7, false, 0},
      {"duplicates ordered by ref", "X", "X", 3, 7, true, -1},
      {"duplicates by ref, greater", "X", "X", 12, 7, true, 1},
      {"duplicates, same ref", "X", "X", 7, 7, true, 0},
      {"ref only when strings equal", "Y", "X", 1, 9, true, 1},
      {"ref difference is 32-bit", "X", "X", INT32_MAX, -1, true, -1},
  };
  for (const OrderCase& c : cases) {
    const auto a = Z(c.a);
    const auto b = Z(c.b);
    EXPECT_EQ(CompareKeys(a.data(), b.data(), c.refA, c.refB, c.duplicates), c.expected)
        << c.name;
  }
}

// Only the first 40 characters of a search key take part: the 41st byte is
// never read as a character.
TEST_F(KeyOrder, SearchKeyOfFortyCharactersStopsThere) {
  std::vector<uint8_t> a(41, 'A');
  a[40] = 'Z';  // no zero byte among the first 40: the 41st is not compared
  // The two buffers differ only at index 40, so a result of 0 shows that this byte took no part.
  std::vector<uint8_t> b(41, 'A');
  b[40] = 0;
  EXPECT_EQ(CompareKeys(a.data(), b.data(), 0, 0, false), 0);
}

TEST_F(KeyOrder, MakeSearchKeyTruncatesToForty) {
  uint8_t key[engine::kKeyBytes];
  // The nonzero fill ensures that a zero found later was written by MakeSearchKey and was not
  // there before.
  std::memset(key, 0xEE, sizeof key);
  engine::inner::MakeSearchKey(std::string(45, 'Q'), key);
  EXPECT_EQ(engine::inner::KeyText(key), std::string(40, 'Q'));
  EXPECT_EQ(key[40], 0);
  // Reuses the buffer that still holds 40 Q's, so the zeros at 2 and 39 show that the whole tail
  // is cleared, not just the byte after the text.
  engine::inner::MakeSearchKey("AB", key);
  EXPECT_EQ(key[2], 0);
  EXPECT_EQ(key[39], 0);
}

// A page of items with the given keys (refs 1..n).
std::vector<uint8_t> PageWith(const std::vector<std::string>& keys) {
  std::vector<uint8_t> page(engine::kPageAreaSize, 0xCC);
  engine::SetItemCount(page.data(), static_cast<uint16_t>(keys.size()));
  engine::SetLeftChild(page.data(), 0);
  for (size_t i = 0; i < keys.size(); ++i) {
    // Items are numbered from 1, so keys[0] becomes item 1 with ref 1. Nothing is sorted here: the
    // caller must pass the keys in ascending order.
    uint8_t* item = engine::Item(page.data(), static_cast<int>(i) + 1);
    engine::SetItemRef(item, static_cast<int32_t>(i) + 1);
    engine::SetItemChild(item, 0);
    engine::inner::MakeSearchKey(keys[i], engine::ItemKey(item));
  }
  return page;
}

using PageSearch = test_support::FreshStateTest;

TEST_F(PageSearch, FindsAndPlaces) {
  const auto page = PageWith({"B", "D", "F", "H"});
  struct Case {
    std::string key;
    bool found;
    int mid;
    int hi;
  };
  // In these rows hi is the number of items smaller than the key: "G" follows B, D and F, giving
  // 3, while "D" is item 2 and has one smaller item, giving 1.
  const std::vector<Case> cases = {
      {"A", false, 0, 0}, {"B", true, 1, 0}, {"C", false, 0, 1}, {"D", true, 2, 1},
      {"H", true, 4, 3},  {"I", false, 0, 4}, {"G", false, 0, 3},
  };
  for (const Case& c : cases) {
    const auto key = Z(c.key);
    const auto s = engine::inner::SearchPage(page.data(), key.data(), 0, false);
    EXPECT_EQ(s.found, c.found) << c.key;
    EXPECT_EQ(s.hi, c.hi) << c.key;
    // For a miss, the 0 listed as mid is only a placeholder and is not compared.
    if (c.found) {
      EXPECT_EQ(s.mid, c.mid) << c.key;
    }
  }
}

// A page without items is not searched: nothing is found and the descent
// goes to the leftmost child (hi = 0).
TEST_F(PageSearch, EmptyPageFindsNothing) {
  const auto page = PageWith({});
  const auto key = Z("");
  const auto s = engine::inner::SearchPage(page.data(), key.data(), 0, false);
  EXPECT_FALSE(s.found);
  EXPECT_EQ(s.hi, 0);
}

}  // namespace
