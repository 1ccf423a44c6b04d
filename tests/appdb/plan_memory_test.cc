// The memory plan of the start-up: every planned division of the page pool
// between EMS and the heap, against the emulated EMS manager.
#include <gtest/gtest.h>

#include "appdb/startup.h"
#include "platform/ems_manager.h"
#include "platform/heap.h"
#include "tests/appdb/appdb_support.h"

namespace {

using appdb_test::AppDbTest;

// Sets up an emulated EMS manager or a heap of a given size, calls PlanMemory and compares the
// planned pool, the EMS pages left free, the heap to use and the heap to keep. The table covers
// the arithmetic; the single tests after it cover a short heap and ways in which EMS turns out
// unusable. UseEms outlives a call, so the tests depend on the fixture's fresh state.
constexpr int kNoManager = -1;

// What one PlanMemory call plans (heap is also its input, HeapToUse), and
// the call.
struct Plan {
  uint16_t pool = 0;
  uint16_t leave = 0;
  int32_t heap = 0;
  int32_t keep = 0;
  // heap goes in as the setting and comes out as the planned size, so a second call on the same
  // Plan starts from the first one's result unless heap is set again.
  bool Make(int32_t request) { return appdb::PlanMemory(request, &pool, &leave, &heap, &keep); }
};

struct PlanCase {
  const char* name;
  int emsPages;          // kNoManager: no expanded memory manager
  uint8_t version;
  int32_t request;
  int32_t heapToUse;     // in
  bool useEmsAfter;
  uint16_t pool;
  uint16_t leave;
  int32_t heapPlanned;
};

// The EMS rows fit one pattern: 12 pages are set aside, 45 buffers take none of the rest and each
// further 5 take one. With 30 pages 18 are usable, so a pool of 100 takes 11 and leaves 7, and 500
// shrinks to 45 + 18 * 5 = 135. The heap minimum is 2048 + 32 per buffer, 5248 for 100. The
// automatic plan adds 1600 to the setting before that minimum applies; an explicit request takes
// the setting as it is.
const PlanCase kPlanCases[] = {
    {"NoManager", kNoManager, 0x40, 0, 0, false, 0, 0, 24768},
    {"NoManagerIgnoresLargeHeapSetting", kNoManager, 0x40, 0, 100000, false, 0, 0, 24768},
    {"NoManagerIgnoresSmallHeapSetting", kNoManager, 0x40, 0, 1000, false, 0, 0, 24768},
    {"NoManagerIgnoresRequest", kNoManager, 0x40, 100, 0, false, 0, 0, 24768},
    {"Automatic100Pages", 100, 0x40, 0, 0, true, 50, 87, 3648},
    {"AutomaticAddsDescriptorsToSetting", 100, 0x40, 0, 10000, true, 50, 87, 11600},
    // 2147483647 + 1600 wraps to a negative value, which the minimum replaces.
    {"AutomaticWithHugeSettingWraps", 100, 0x40, 0, 2147483647, true, 50, 87, 3648},
    {"AutomaticWithNegativeSettingIsRaised", 100, 0x40, 0, -100000, true, 50, 87, 3648},
    {"ElevenPagesIsNoEms", 11, 0x40, 0, 0, false, 0, 0, 24768},
    {"TwelvePagesNoneUsable", 12, 0x40, 0, 0, true, 45, 0, 3488},
    {"ThirteenPagesOneUsable", 13, 0x40, 0, 0, true, 50, 0, 3648},
    {"Request30With40Pages", 40, 0x40, 30, 0, true, 45, 28, 3488},
    {"Request59StaysMinimal", 40, 0x40, 59, 0, true, 45, 28, 3488},
    {"NegativeRequestStaysMinimal", 40, 0x40, -5, 0, true, 45, 28, 3488},
    {"Request60With40Pages", 40, 0x40, 60, 0, true, 60, 25, 3968},
    {"Request100With30Pages", 30, 0x40, 100, 0, true, 100, 7, 5248},
    {"Request100KeepsLargerSetting", 30, 0x40, 100, 9000, true, 100, 7, 9000},
    {"Request100RaisesSmallSetting", 30, 0x40, 100, 1000, true, 100, 7, 5248},
    {"Request500With30PagesShrinks", 30, 0x40, 500, 0, true, 135, 0, 6368},
    // The request's low 16 bits: 65536 + 100 plans a pool of 100.
    {"RequestLow16Bits", 30, 0x40, 65636, 0, true, 100, 7, 5248},
    {"Version32IsEnough", 100, 0x32, 0, 0, true, 50, 87, 3648},
    {"Version30IsTooOld", 100, 0x30, 0, 0, false, 0, 0, 24768},
};

class PlanMemoryCases : public AppDbTest,
                        public ::testing::WithParamInterface<PlanCase> {};

TEST_P(PlanMemoryCases, PlansPoolLeaveAndHeap) {
  const PlanCase& c = GetParam();
  if (c.emsPages != kNoManager) {
    ASSERT_TRUE(platform::InstallEmsManager(static_cast<uint16_t>(c.emsPages), c.version));
  }
  // No row expects 999 or -1, so an output that PlanMemory leaves unwritten fails its comparison.
  Plan plan{999, 999, c.heapToUse, -1};
  const int64_t freeHeap = platform::MemAvail();
  ASSERT_TRUE(plan.Make(c.request));
  EXPECT_EQ(appdb::UseEms, c.useEmsAfter);
  EXPECT_EQ(plan.pool, c.pool);
  EXPECT_EQ(plan.leave, c.leave);
  EXPECT_EQ(plan.heap, c.heapPlanned);
  EXPECT_EQ(plan.keep, freeHeap - c.heapPlanned);
}

INSTANTIATE_TEST_SUITE_P(Plans, PlanMemoryCases, ::testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed plan still writes its figures. keep is then 16384 - 24768 = -8384, which is why it is
// signed.
TEST_F(AppDbTest, PlanFailsWhenTheHeapIsSmallerThanTheHeapToUse) {
  platform::HeapReset(16384);
  Plan plan;
  EXPECT_FALSE(plan.Make(0));
  EXPECT_EQ(plan.heap, 24768);
  EXPECT_EQ(plan.keep, 16384 - 24768);
}

TEST_F(AppDbTest, PlanWithExactlyTheHeapToUseSucceedsWithNothingToKeep) {
  platform::HeapReset(24768);
  ASSERT_EQ(platform::MemAvail(), 24768u);
  Plan plan;
  plan.keep = -1;
  EXPECT_TRUE(plan.Make(0));
  EXPECT_EQ(plan.keep, 0);
}

// The first call clears UseEms because of the 11 pages. The second finds 100, which would give a
// pool of 50 if the flag had not stayed false.
TEST_F(AppDbTest, EmsFoundUnusableStaysUnusedForTheRestOfTheRun) {
  ASSERT_TRUE(platform::InstallEmsManager(11));
  Plan plan;
  ASSERT_TRUE(plan.Make(0));
  ASSERT_FALSE(appdb::UseEms);

  ASSERT_TRUE(platform::InstallEmsManager(100));
  plan.heap = 0;
  ASSERT_TRUE(plan.Make(0));
  EXPECT_FALSE(appdb::UseEms);
  EXPECT_EQ(plan.pool, 0);
  EXPECT_EQ(plan.heap, 24768);
}

// The manager and its 100 pages are there; the failing count call alone makes the plan fall back
// to no pool.
TEST_F(AppDbTest, FreePageCountErrorMakesEmsUnusable) {
  ASSERT_TRUE(platform::InstallEmsManager(100));
  platform::ArmEmsFault(platform::kEmsGetPageCounts, platform::kEmsHardwareFault);
  Plan plan;
  ASSERT_TRUE(plan.Make(0));
  EXPECT_FALSE(appdb::UseEms);
  EXPECT_EQ(plan.pool, 0);
}

TEST_F(AppDbTest, IretVectorIsNoEms) {
  platform::InstallEmsIretVector();
  Plan plan;
  ASSERT_TRUE(plan.Make(0));
  EXPECT_FALSE(appdb::UseEms);
  EXPECT_EQ(plan.heap, 24768);
}

}  // namespace
