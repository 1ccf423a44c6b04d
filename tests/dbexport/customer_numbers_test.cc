// The set of exported customer numbers: every number added is found and
// no other, whether the numbers came in ascending order (differences of
// one byte and of several, blocks filled and cut short) or not.
#include "dbexport/customer_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "tests/support/fresh_state_test.h"

namespace {

using CustomerNumbersTest = test_support::FreshStateTest;

constexpr uint64_t kLargest = (uint64_t{1} << 48) - 1;

TEST_F(CustomerNumbersTest, HoldsWhatWasAddedAndNothingElse) {
  uint64_t seed = 7;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 16;  // 48 bits
  };
  struct Case {
    const char* name;
    size_t count;
    uint64_t spread;  // the largest step between numbers (0: any 48-bit number)
    int outOfOrder;   // one number in this many comes below the last (0: none)
  };
  for (const Case& c : {Case{"empty", 0, 1, 0}, Case{"one", 1, 1, 0}, Case{"dense", 5000, 3, 0},
                        Case{"sparse", 5000, uint64_t{1} << 40, 0},
                        Case{"a block and one", 33, 200, 0}, Case{"any order", 3000, 0, 0},
                        Case{"mostly ascending", 5000, 1000, 17}}) {
    SCOPED_TRACE(c.name);
    dbexport::CustomerNumbers numbers;
    std::set<uint64_t> want;
    uint64_t at = 0;
    const auto add = [&](uint64_t n) {
      numbers.Add(n);
      want.insert(n);
    };
    add(0);
    for (size_t i = 0; i < c.count; ++i) {
      if (c.spread == 0 || (c.outOfOrder > 0 && i % c.outOfOrder == 0)) {
        add(next() & kLargest);
      } else {
        at = std::min(kLargest, at + 1 + next() % c.spread);
        add(at);
        if (i % 11 == 0) add(at);  // the same number again
      }
    }
    add(kLargest);
    numbers.Seal();
    for (const uint64_t n : want) {
      ASSERT_TRUE(numbers.Contains(n)) << n;
      if (n > 0 && want.count(n - 1) == 0) {
        ASSERT_FALSE(numbers.Contains(n - 1)) << n - 1;
      }
      if (n < kLargest && want.count(n + 1) == 0) {
        ASSERT_FALSE(numbers.Contains(n + 1)) << n + 1;
      }
    }
    for (int i = 0; i < 2000; ++i) {
      const uint64_t n = next() & kLargest;
      ASSERT_EQ(numbers.Contains(n), want.count(n) == 1) << n;
    }
  }
}

}  // namespace
