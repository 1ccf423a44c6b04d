// A randomised allocate/free sequence checked against a simple model of the
// free units of every heap page: blocks never overlap, a request that fails
// really had no room, the free table always lists exactly the model's
// maximal free runs, and all space is back at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "ems/ems_heap.h"
#include "ems/ems_heap_state.h"
#include "platform/ems_manager.h"
#include "tests/ems/ems_test_support.h"
#include "tests/support/fresh_state_test.h"

namespace {

using ems::FreeRun;
using ems::ReferenceByte;

// Free units per heap page, keyed by (handle index, logical page).
class UnitModel {
 public:
  explicit UnitModel(const std::vector<FreeRun>& initial) {
    for (const FreeRun& r : initial) pages_[Key(r.handleIndex, r.page)] = std::vector<bool>(256, true);
  }
  // The units a block covers, as (page key, first, count) pieces.
  struct Piece {
    int key;
    int first;
    int count;
  };
  static std::vector<Piece> Pieces(uint32_t ref, uint32_t size) {
    uint32_t units = (size + 63) / 64;
    if (ReferenceByte(ref, 1) == 0) {
      return {{Key(ReferenceByte(ref, 0), ReferenceByte(ref, 3)), ReferenceByte(ref, 2),
               static_cast<int>(units)}};
    }
    return {{Key(ReferenceByte(ref, 1), ReferenceByte(ref, 2)), 0, 256},
            {Key(ReferenceByte(ref, 0), ReferenceByte(ref, 3)), 0, static_cast<int>(units - 256)}};
  }
  ::testing::AssertionResult Take(uint32_t ref, uint32_t size) {
    for (const Piece& p : Pieces(ref, size)) {
      auto it = pages_.find(p.key);
      if (it == pages_.end()) return ::testing::AssertionFailure() << "page outside the heap";
      if (p.first + p.count > 256) return ::testing::AssertionFailure() << "crosses the page end";
      for (int u = p.first; u < p.first + p.count; ++u) {
        if (!it->second[u]) {
          return ::testing::AssertionFailure() << "unit " << u << " of page key " << p.key
                                               << " given twice";
        }
        it->second[u] = false;
      }
    }
    return ::testing::AssertionSuccess();
  }
  void Give(uint32_t ref, uint32_t size) {
    for (const Piece& p : Pieces(ref, size)) {
      for (int u = p.first; u < p.first + p.count; ++u) pages_[p.key][u] = true;
    }
  }
  // Could a block of `size` bytes be placed anywhere?
  bool Fits(uint32_t size) const {
    uint32_t units = (size + 63) / 64;
    if (units <= 256) {
      for (const auto& [key, free] : pages_) {
        if (LongestRun(free) >= static_cast<int>(units)) return true;
      }
      return false;
    }
    for (const auto& [wholeKey, whole] : pages_) {
      if (LongestRun(whole) != 256) continue;
      for (const auto& [key, free] : pages_) {
        if (key != wholeKey && Prefix(free) >= static_cast<int>(units - 256)) return true;
      }
    }
    return false;
  }
  // The maximal free runs, sorted as Sorted() sorts table entries.
  std::vector<FreeRun> Runs() const {
    std::vector<FreeRun> runs;
    for (const auto& [key, free] : pages_) {
      for (int u = 0; u < 256;) {
        if (!free[u]) {
          ++u;
          continue;
        }
        int start = u;
        while (u < 256 && free[u]) ++u;
        runs.push_back(FreeRun{static_cast<uint8_t>(start), static_cast<uint8_t>(key & 0xFF),
                               static_cast<uint16_t>(u - start), static_cast<uint8_t>(key >> 8)});
      }
    }
    return runs;
  }

 private:
  static int Key(int handleIndex, int page) { return handleIndex << 8 | page; }
  static int LongestRun(const std::vector<bool>& free) {
    int best = 0, run = 0;
    for (bool f : free) {
      run = f ? run + 1 : 0;
      best = std::max(best, run);
    }
    return best;
  }
  static int Prefix(const std::vector<bool>& free) {
    int n = 0;
    while (n < 256 && free[n]) ++n;
    return n;
  }
  std::map<int, std::vector<bool>> pages_;
};

std::vector<FreeRun> Sorted(std::vector<FreeRun> runs) {
  std::sort(runs.begin(), runs.end(), [](const FreeRun& a, const FreeRun& b) {
    return std::tie(a.handleIndex, a.page, a.firstUnit) <
           std::tie(b.handleIndex, b.page, b.firstUnit);
  });
  return runs;
}

struct LiveBlock {
  uint32_t ref;
  uint16_t size;
  uint8_t tag;
};

// The addresses of a block's first and last byte. A large block is reached
// page by page through small references to each of its pages (its pages may
// be shown apart, which MapBlock refuses for a large block).
bool Ends(const LiveBlock& b, uint8_t** first, uint8_t** last) {
  if (ReferenceByte(b.ref, 1) == 0) {
    *first = ems::MapBlock(b.ref);
    *last = *first + b.size - 1;
    return *first != nullptr;
  }
  *first = ems::MapBlock(ems::MakeReference(ReferenceByte(b.ref, 1), 0, 0, ReferenceByte(b.ref, 2)));
  uint8_t* second = ems::MapBlock(ems::MakeReference(ReferenceByte(b.ref, 0), 0, 0, ReferenceByte(b.ref, 3)));
  *last = second + (b.size - 1 - ems::kHeapPageSize);
  return *first != nullptr && second != nullptr;
}

// Writes the block's tag into its first and last byte.
void Stamp(const LiveBlock& b) {
  uint8_t *first, *last;
  ASSERT_TRUE(Ends(b, &first, &last));
  *first = b.tag;
  *last = static_cast<uint8_t>(~b.tag);
}

::testing::AssertionResult StampIntact(const LiveBlock& b) {
  uint8_t *first, *last;
  if (!Ends(b, &first, &last)) return ::testing::AssertionFailure() << "not mapped";
  if (*first != b.tag || *last != static_cast<uint8_t>(~b.tag)) {
    return ::testing::AssertionFailure() << "block bytes overwritten";
  }
  return ::testing::AssertionSuccess();
}

using EmsHeapRandom = test_support::FreshStateTest;

TEST_F(EmsHeapRandom, AllocateFreeSequenceAgreesWithTheModel) {
  const uint32_t seed = 20240611;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  ems_test::StartHeap(28);  // N = 24: 3 pages per block handle
  ASSERT_TRUE(ems::EMSHeapPresent());
  const std::vector<FreeRun> initial = ems::FreeTableEntries();
  UnitModel model(initial);
  std::vector<LiveBlock> live;
  uint8_t nextTag = 1;
  int largeBlocks = 0, refused = 0;

  auto randomSize = [&]() -> uint16_t {
    switch (rng() % 10) {
      case 0:
        return static_cast<uint16_t>(16385 + rng() % 16384);  // two pages
      case 1:
      case 2:
        return 3056;
      default:
        return static_cast<uint16_t>(1 + rng() % 8000);
    }
  };

  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    bool allocate = live.empty() || rng() % 100 < 55;
    if (allocate) {
      uint16_t size = randomSize();
      uint32_t ref = ems::AllocBlock(size);
      if (ref == 0) {
        ASSERT_FALSE(model.Fits(size)) << "size " << size << " refused with room left";
        ++refused;
        continue;
      }
      ASSERT_TRUE(model.Take(ref, size)) << "size " << size;
      largeBlocks += size > ems::kHeapPageSize;
      live.push_back(LiveBlock{ref, size, nextTag++});
      Stamp(live.back());
    } else {
      size_t i = rng() % live.size();
      ASSERT_TRUE(StampIntact(live[i]));
      ems::FreeBlock(live[i].ref, live[i].size);
      model.Give(live[i].ref, live[i].size);
      live[i] = live.back();
      live.pop_back();
    }
    if (step % 64 == 0) {
      ASSERT_EQ(Sorted(ems::FreeTableEntries()), model.Runs());
    }
  }
  for (const LiveBlock& b : live) {
    ASSERT_TRUE(StampIntact(b));
    ems::FreeBlock(b.ref, b.size);
  }
  EXPECT_EQ(Sorted(ems::FreeTableEntries()), initial);
  EXPECT_TRUE(ems_test::RecordedErrors.empty());
  // The sequence reached both kinds of block and a full heap.
  EXPECT_GT(largeBlocks, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
