// Tests of AllocBlock and FreeBlock: where blocks are carved, the references
// they get, merging of freed runs with both neighbours, large blocks, the
// allocation-failure hook, invalid references and the free table entered and
// left around every operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ems/ems_driver.h"
#include "ems/ems_heap.h"
#include "ems/ems_heap_state.h"
#include "platform/ems_manager.h"
#include "tests/ems/ems_test_support.h"

namespace {

using ems::FreeRun;
using ems::MakeReference;
using ems_test::RecordedErrors;
using ems_test::StartHeap;

// Fixture for tests that compare the free table with its state at start. StartSmall must run first
// in those tests, since initial_ is empty until then; tests that need another heap size call
// StartHeap themselves.
class EmsHeapAllocTest : public ems_test::TempDirTest {
 protected:
  // 16 manager pages, 4 left for the caller: N = 8, one page per block
  // handle.
  void StartSmall() {
    StartHeap(16, 4);
    ASSERT_TRUE(ems::EMSHeapPresent());
    initial_ = ems::FreeTableEntries();
    ASSERT_EQ(initial_.size(), 8u);
  }
  // The free table right after start: one run of 256 units per handle, ordered by handle index 1
  // to 8. A FreeRun lists first unit, page, unit count and handle index.
  std::vector<FreeRun> initial_;
};

// Orders runs by handle, page and first unit, the order initial_ already has. Needed because
// removing an entry moves the last one into its place and a run without a neighbour is appended,
// so a fully freed heap can hold the same runs in another order.
std::vector<FreeRun> Sorted(std::vector<FreeRun> runs) {
  std::sort(runs.begin(), runs.end(), [](const FreeRun& a, const FreeRun& b) {
    return std::tie(a.handleIndex, a.page, a.firstUnit) <
           std::tie(b.handleIndex, b.page, b.firstUnit);
  });
  return runs;
}

// 3056 bytes round up to 48 units of 64 bytes, cut from the top of the first run: 256 - 48 = 208.
// The run shrinks in place, so freeing the block rejoins it and even the table order is as before.
TEST_F(EmsHeapAllocTest, PageBufferTakesTheEndOfThePageAndFreeingRestoresTheRun) {
  StartSmall();
  uint32_t block = ems::AllocBlock(3056);
  EXPECT_EQ(block, MakeReference(1, 0, 208, 0));  // 48 units at 208..255
  std::vector<FreeRun> after = initial_;
  after[0] = FreeRun{0, 0, 208, 1};
  EXPECT_EQ(ems::FreeTableEntries(), after);
  ems::FreeBlock(block, 3056);
  EXPECT_EQ(ems::FreeTableEntries(), initial_);
  EXPECT_TRUE(RecordedErrors.empty());
}

TEST_F(EmsHeapAllocTest, OnePageHoldsFivePageBuffers) {
  StartSmall();
  const uint8_t firstUnits[] = {208, 160, 112, 64, 16};
  for (uint8_t first : firstUnits) {
    EXPECT_EQ(ems::AllocBlock(3056), MakeReference(1, 0, first, 0));
  }
  // Five buffers take 240 of the 256 units. The 16 left over stay in the table as the first entry
  // but are too few for the sixth buffer, which goes to the next handle.
  EXPECT_EQ(ems::FreeTableEntries()[0], (FreeRun{0, 0, 16, 1}));
  EXPECT_EQ(ems::AllocBlock(3056), MakeReference(2, 0, 208, 0));
}

TEST_F(EmsHeapAllocTest, SizesAreRoundedUpToWholeUnits) {
  struct Case {
    uint16_t size;
    uint16_t units;
  };
  // Both sides of each rounding step: 64 bytes fill one unit and 65 need two; 16320 bytes are 255
  // units and leave one free, while 16383 already take the whole page.
  const Case cases[] = {{1, 1}, {63, 1}, {64, 1}, {65, 2}, {3056, 48}, {16320, 255},
                        {16383, 256}, {16384, 256}};
  for (const Case& c : cases) {
    StartSmall();
    uint32_t block = ems::AllocBlock(c.size);
    EXPECT_EQ(block, MakeReference(1, 0, static_cast<uint8_t>(256 - c.units), 0)) << c.size;
    std::vector<FreeRun> runs = ems::FreeTableEntries();
    if (c.units == 256) {
      // The whole page went: the last entry moved into the first place.
      ASSERT_EQ(runs.size(), 7u) << c.size;
      EXPECT_EQ(runs[0], initial_[7]);
    } else {
      EXPECT_EQ(runs[0], (FreeRun{0, 0, static_cast<uint16_t>(256 - c.units), 1})) << c.size;
    }
    // The reference holds no length, so the caller must pass the size it allocated with; it is
    // rounded to units in the same way.
    ems::FreeBlock(block, c.size);
    EXPECT_EQ(Sorted(ems::FreeTableEntries()), initial_) << c.size;
    ems::EMSHeapStop();
  }
}

// A page map save is part of entering the free table, so a count of 0 shows that both calls
// returned before touching it, even though the reference itself is a valid one.
TEST_F(EmsHeapAllocTest, SizeZeroIsNoBlockAndFreesNothing) {
  StartSmall();
  platform::ResetEmsCallCounts();
  EXPECT_EQ(ems::AllocBlock(0), 0u);
  ems::FreeBlock(MakeReference(1, 0, 0, 0), 0);
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsSavePageMap), 0u);
  EXPECT_EQ(ems::FreeTableEntries(), initial_);
}

TEST_F(EmsHeapAllocTest, FreeingTheMiddleOfThreeJoinsAllThreeRuns) {
  StartSmall();
  uint32_t a = ems::AllocBlock(3056);  // units 208..255
  uint32_t b = ems::AllocBlock(3056);  // units 160..207
  uint32_t c = ems::AllocBlock(3056);  // units 112..159
  EXPECT_EQ(c, MakeReference(1, 0, 112, 0));
  // After three buffers the run left is 0..111, which does not touch 208..255, so the table grows
  // from 8 to 9 entries.
  ems::FreeBlock(a, 3056);  // no neighbour: a new entry at the end
  ems::FreeBlock(c, 3056);  // joins the run below it
  std::vector<FreeRun> runs = ems::FreeTableEntries();
  ASSERT_EQ(runs.size(), 9u);
  EXPECT_EQ(runs[0], (FreeRun{0, 0, 160, 1}));
  EXPECT_EQ(runs[8], (FreeRun{208, 0, 48, 1}));
  // Units 160..207 close the gap between 0..159 and 208..255. The entry that disappears is the
  // last one, so the order is unchanged and no sorting is needed.
  ems::FreeBlock(b, 3056);  // joins both: one run, one entry fewer
  EXPECT_EQ(ems::FreeTableEntries(), initial_);
}

// Frees block b in three slices of 1024 bytes, 16 units each, through references built by hand.
// The slices are ordered so that each join is seen alone: below, above, then both.
TEST_F(EmsHeapAllocTest, FreedPiecesJoinTheRunBelowTheRunAboveOrBoth) {
  StartSmall();
  ems::AllocBlock(3056);               // 208..255
  uint32_t b = ems::AllocBlock(3056);  // 160..207; the run 0..159 is left
  ems::FreeBlock(MakeReference(1, 0, 208, 0), 3056);  // appended as 208..255
  ems::FreeBlock(b, 1024);                            // 160..175 joins 0..159
  std::vector<FreeRun> runs = ems::FreeTableEntries();
  ASSERT_EQ(runs.size(), 9u);
  EXPECT_EQ(runs[0], (FreeRun{0, 0, 176, 1}));
  EXPECT_EQ(runs[8], (FreeRun{208, 0, 48, 1}));
  // A run that grows downwards keeps its entry: its first unit moves from 208 to 192 and its count
  // from 48 to 64.
  ems::FreeBlock(MakeReference(1, 0, 192, 0), 1024);  // 192..207 joins 208..255
  runs = ems::FreeTableEntries();
  ASSERT_EQ(runs.size(), 9u);
  EXPECT_EQ(runs[8], (FreeRun{192, 0, 64, 1}));
  ems::FreeBlock(MakeReference(1, 0, 176, 0), 1024);  // 176..191 joins both
  EXPECT_EQ(ems::FreeTableEntries(), initial_);
}

TEST_F(EmsHeapAllocTest, FirstFitFollowsTableOrder) {
  StartSmall();
  uint32_t whole = ems::AllocBlock(16384);  // handle 1; entry of handle 8 moves first
  EXPECT_EQ(whole, MakeReference(1, 0, 0, 0));
  EXPECT_EQ(ems::AllocBlock(64), MakeReference(8, 0, 255, 0));
  ems::FreeBlock(whole, 16384);  // no neighbour in its page: appended
  std::vector<FreeRun> runs = ems::FreeTableEntries();
  EXPECT_EQ(runs.front(), (FreeRun{0, 0, 255, 8}));
  EXPECT_EQ(runs.back(), (FreeRun{0, 0, 256, 1}));
  // The first entry has only 255 units left, so the search passes it and takes handle 2, the next
  // entry with a full page, not the page just freed at the end.
  EXPECT_EQ(ems::AllocBlock(16384), MakeReference(2, 0, 0, 0));
}

TEST_F(EmsHeapAllocTest, LargeBlockTakesAWholePageAndTheStartOfAnother) {
  StartSmall();
  // 20000 bytes = 313 units: page 1 whole and 57 units of another.
  uint32_t block = ems::AllocBlock(20000);
  // In a large block's reference, byte 1 is the handle of the whole page and byte 2 that page's
  // number; bytes 0 and 3 give the handle and page of the remainder. The remainder is cut from
  // unit 0, not from the end, so that the two pages read as one run of bytes in adjacent windows.
  EXPECT_EQ(block, MakeReference(2, 1, 0, 0));
  const std::vector<FreeRun> expected = {{0, 0, 256, 8}, {57, 0, 199, 2}, {0, 0, 256, 3},
                                         {0, 0, 256, 4}, {0, 0, 256, 5}, {0, 0, 256, 6},
                                         {0, 0, 256, 7}};
  EXPECT_EQ(ems::FreeTableEntries(), expected);
  ems::FreeBlock(block, 20000);
  EXPECT_EQ(Sorted(ems::FreeTableEntries()), initial_);
  EXPECT_TRUE(RecordedErrors.empty());
}

// Table order decides later first fits, so the order of the two removals matters. Removing handle
// 2's entry first would leave handle 7 in front of handle 8, and the next whole page would come
// from handle 7.
TEST_F(EmsHeapAllocTest, LargeBlockRemovesTheWholePageEntryBeforeTheOtherRun) {
  StartSmall();
  // 32768 bytes: handle 1 whole (entry 1), then all of handle 2 (entry 2).
  // Entry 1 goes first and takes the last entry (handle 8); entry 2 then
  // takes the new last one (handle 7).
  EXPECT_EQ(ems::AllocBlock(32768), MakeReference(2, 1, 0, 0));
  const std::vector<FreeRun> expected = {{0, 0, 256, 8}, {0, 0, 256, 7}, {0, 0, 256, 3},
                                         {0, 0, 256, 4}, {0, 0, 256, 5}, {0, 0, 256, 6}};
  EXPECT_EQ(ems::FreeTableEntries(), expected);
  EXPECT_EQ(ems::AllocBlock(16384), MakeReference(8, 0, 0, 0));
  EXPECT_TRUE(RecordedErrors.empty());
}

// The entry used up here is also the one that fills the hole left by handle 2's entry. An index
// noted before that move would no longer find it, and handle 3's run could be lost instead.
TEST_F(EmsHeapAllocTest, LargeBlockUsingUpTheLastEntryKeepsTheOthers) {
  StartSmall();
  for (int i = 0; i < 7; ++i) ems::AllocBlock(16384);  // handles 1, 8, 7, ..., 3
  ASSERT_EQ(ems::FreeTableEntries(), (std::vector<FreeRun>{{0, 0, 256, 2}}));
  ems::FreeBlock(MakeReference(3, 0, 128, 0), 8192);  // (128..255 of handle 3)
  ems::FreeBlock(MakeReference(1, 0, 0, 0), 8192);    // (0..127 of handle 1), last
  // 24576 bytes: handle 2 whole, then the last entry, used up.
  EXPECT_EQ(ems::AllocBlock(24576), MakeReference(1, 2, 0, 0));
  EXPECT_EQ(ems::FreeTableEntries(), (std::vector<FreeRun>{{128, 0, 128, 3}}));
}

// 16384 + 64 bytes are 257 units, so a single unit is missing after the whole page, yet the run at
// 128..255 cannot supply it. 32769 bytes are 513 units, one more than two pages hold. Neither
// refusal is an error.
TEST_F(EmsHeapAllocTest, LargeBlockNeedsARunThatStartsAtUnit0) {
  StartSmall();
  for (int i = 0; i < 7; ++i) ems::AllocBlock(16384);
  ems::FreeBlock(MakeReference(3, 0, 128, 0), 8192);
  // A whole page and 128 free units exist, but not from unit 0.
  EXPECT_EQ(ems::AllocBlock(16384 + 64), 0u);
  // Beyond two pages nothing fits.
  ems::FreeBlock(MakeReference(1, 0, 0, 0), 16384);
  EXPECT_EQ(ems::AllocBlock(32769), 0u);
  EXPECT_EQ(ems::AllocBlock(32768), MakeReference(1, 2, 0, 0));
  EXPECT_TRUE(RecordedErrors.empty());
}

// ---- Allocation-failure hook ---------------------------------------------

std::vector<uint16_t> HookSizes;
// What the hook answers to a failed allocation: 0 raises error 121, 1 gives no block without an
// error, and 2 makes AllocBlock search again.
int HookAnswer = 1;
uint32_t BlockToFree = 0;
int AnswerHook(uint16_t size) {
  HookSizes.push_back(size);
  return HookAnswer;
}
// Answers 2 only once, after freeing a page, and clears BlockToFree. If the second search failed
// too, the next call would answer 1 and end the retries.
int FreeingHook(uint16_t size) {
  HookSizes.push_back(size);
  if (BlockToFree == 0) return 1;
  ems::FreeBlock(BlockToFree, 16384);  // the table is already showing
  BlockToFree = 0;
  return 2;
}

class EmsHeapHookTest : public EmsHeapAllocTest {
 protected:
  // Takes all eight pages, so the next request must fail. The references do not come in handle
  // order, because the last entry moves to the front each time: handles 1, 8, 7, 6 and so on.
  void FillHeap() {
    StartSmall();
    for (int i = 0; i < 8; ++i) blocks_.push_back(ems::AllocBlock(16384));
    ASSERT_TRUE(ems::FreeTableEntries().empty());
    HookSizes.clear();
  }
  std::vector<uint32_t> blocks_;
};

TEST_F(EmsHeapHookTest, WithoutHookAFullHeapGivesNoBlock) {
  FillHeap();
  EXPECT_EQ(ems::AllocBlock(64), 0u);
  EXPECT_TRUE(RecordedErrors.empty());
}

TEST_F(EmsHeapHookTest, HookAnswers) {
  FillHeap();
  ems::AllocationFailureHookProc = AnswerHook;
  HookAnswer = 1;
  EXPECT_EQ(ems::AllocBlock(100), 0u);
  // The hook is given the size in bytes as requested, not rounded to units.
  EXPECT_EQ(HookSizes, std::vector<uint16_t>{100});
  EXPECT_TRUE(RecordedErrors.empty());
  HookAnswer = 0;
  EXPECT_EQ(ems::AllocBlock(100), 0u);
  EXPECT_EQ(RecordedErrors, std::vector<int>{121});
}

TEST_F(EmsHeapHookTest, HookThatFreesSpaceAndAsksAgainGetsTheBlock) {
  FillHeap();
  ems_test::CallerMapping caller;
  caller.Install();
  ems::AllocationFailureHookProc = FreeingHook;
  BlockToFree = blocks_[3];
  platform::ResetEmsCallCounts();
  uint32_t block = ems::AllocBlock(3056);
  // The freed page is the only run in the table, so the buffer must come from the top of it: same
  // handle and page, first unit 208.
  EXPECT_EQ(block, MakeReference(ems::ReferenceByte(blocks_[3], 0), 0, 208,
                                 ems::ReferenceByte(blocks_[3], 3)));
  EXPECT_EQ(HookSizes, std::vector<uint16_t>{3056});
  // One enter and one leave for the whole call: the hook's FreeBlock
  // worked on the table already showing.
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsSavePageMap), 2u);
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsRestorePageMap), 2u);
  EXPECT_TRUE(caller.Check());
  EXPECT_FALSE(ems::HeapState.insideFailureHook);
}

// ---- Invalid references --------------------------------------------------

TEST_F(EmsHeapAllocTest, InvalidReferencesAreError132AndChangeNothing) {
  StartHeap(17);  // N = 13: handles 1..3 have one page, 4..8 two
  ASSERT_TRUE(ems::EMSHeapPresent());
  // With all 13 pages allocated the table is empty, so a refused free that still added a run would
  // show at once.
  for (int i = 0; i < 13; ++i) ASSERT_NE(ems::AllocBlock(16384), 0u);
  struct Case {
    const char* what;
    uint32_t reference;
    uint16_t size;
  };
  // The size decides how a reference is read: 20000 bytes exceed a page and need byte 1 set, 64
  // bytes need it zero. The run case ends at 250 + 48 = 298, past unit 256. In the last case
  // handle 4 does have a page 1, but handle 1 has only page 0.
  const Case cases[] = {
      {"byte 1 set for a small block", MakeReference(1, 2, 0, 0), 64},
      {"handle index 0", MakeReference(0, 0, 0, 0), 64},
      {"handle index 9", MakeReference(9, 0, 0, 0), 64},
      {"page beyond its handle", MakeReference(3, 0, 0, 1), 64},
      {"run beyond the page", MakeReference(4, 0, 250, 1), 3056},
      {"large block of a small reference", MakeReference(4, 0, 0, 0), 20000},
      {"large block, second page beyond", MakeReference(1, 4, 1, 1), 20000},
  };
  for (const Case& c : cases) {
    RecordedErrors.clear();
    ems::FreeBlock(c.reference, c.size);
    EXPECT_EQ(RecordedErrors, std::vector<int>{132}) << c.what;
    EXPECT_TRUE(ems::FreeTableEntries().empty()) << c.what;
  }
}

// ---- Entering and leaving the free table ---------------------------------

TEST_F(EmsHeapAllocTest, EveryOperationShowsTheCallersMappingAfterwards) {
  StartHeap(100, 4);
  ems_test::CallerMapping caller;
  caller.Install();
  uint32_t a = ems::AllocBlock(3056);
  EXPECT_TRUE(caller.Check());
  uint32_t b = ems::AllocBlock(20000);
  EXPECT_TRUE(caller.Check());
  ems::FreeBlock(a, 3056);
  EXPECT_TRUE(caller.Check());
  ems::FreeBlock(b, 20000);
  EXPECT_TRUE(caller.Check());
  EXPECT_TRUE(RecordedErrors.empty());
}

TEST_F(EmsHeapAllocTest, FailuresEnteringAndLeavingTheTable) {
  struct Case {
    uint8_t function;
    uint32_t after;
    int error;
    uint32_t result;  // of AllocBlock(3056)
  };
  // The second field is how many calls succeed before the fault. The first save and restore belong
  // to entering, where a failure gives no block; the second pair belongs to leaving, when the
  // block is already carved, so its reference is still answered along with the error.
  const Case cases[] = {
      {platform::kEmsSavePageMap, 0, 100, 0},
      {platform::kEmsRestorePageMap, 0, 101, 0},
      {platform::kEmsSavePageMap, 1, 102, MakeReference(1, 0, 208, 0)},
      {platform::kEmsRestorePageMap, 1, 103, MakeReference(1, 0, 208, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    StartHeap(100, 4);
    ems_test::CallerMapping caller;
    caller.Install();
    platform::ArmEmsFault(c.function, platform::kEmsHardwareFault, c.after, false);
    EXPECT_EQ(ems::AllocBlock(3056), c.result);
    EXPECT_EQ(RecordedErrors, std::vector<int>{c.error});
    platform::DisarmEmsFaults();
    // Error 103 is the failed restore of the caller's own mapping, so the frame cannot show it
    // yet. Stopping the heap brings it back, which the check after EMSHeapStop covers for every
    // case.
    if (c.error != 103) {
      EXPECT_TRUE(caller.Check());
    }
    ems::EMSHeapStop();
    // The one handle still in use is the caller's; the heap's handles are gone even after a failed
    // enter or leave.
    EXPECT_EQ(platform::EmsHandlesInUse(), 1);
    EXPECT_TRUE(caller.Check());
  }
}

TEST_F(EmsHeapAllocTest, AFailedEnterLeavesTheHeapUsable) {
  StartHeap(100);
  platform::ArmEmsFault(platform::kEmsRestorePageMap, platform::kEmsHardwareFault, 0, false);
  EXPECT_EQ(ems::AllocBlock(3056), 0u);
  EXPECT_EQ(RecordedErrors, std::vector<int>{101});
  RecordedErrors.clear();
  // The fault struck a single call, so it need not be disarmed. Getting the first block of a fresh
  // heap shows that the failed call carved nothing.
  EXPECT_EQ(ems::AllocBlock(3056), MakeReference(1, 0, 208, 0));
  EXPECT_TRUE(RecordedErrors.empty());
}

TEST_F(EmsHeapAllocTest, WithoutTheHeapNothingIsAllocated) {
  ASSERT_TRUE(platform::InstallEmsManager(100));
  // The unit is initialised but EMSHeapStart is not called, so there is no heap. The three calls
  // must return without asking the manager to save or map anything.
  ems::EMSHeapUnitStart();
  platform::ResetEmsCallCounts();
  EXPECT_EQ(ems::AllocBlock(3056), 0u);
  ems::FreeBlock(MakeReference(1, 0, 208, 0), 3056);
  EXPECT_EQ(ems::MapBlock(MakeReference(1, 0, 208, 0)), nullptr);
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsSavePageMap), 0u);
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsMapPage), 0u);
}

// Runs in a child process because, with no error hook set, the error ends the program. The
// reference is invalid since byte 1 is set for a block of only 64 bytes.
TEST_F(EmsHeapAllocTest, InvalidReferenceWithoutHookEndsTheProgram) {
  ems_test::ChildResult r = ems_test::RunInChild([] {
    StartHeap(100);
    ems::ErrorHookProc = nullptr;
    ems::FreeBlock(MakeReference(1, 1, 0, 0), 64);
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, ems::kDefaultErrorExitCode);
  EXPECT_EQ(r.output, "\nEMSHeap: error 132\n");
}

}  // namespace
