// Tests of MapBlock (frame table, least-recently-used replacement, large
// blocks on a pair of windows), the data seen through the mappings, and the
// eight mapping contexts of SaveContext / RestoreContext.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ems/ems_driver.h"
#include "ems/ems_heap.h"
#include "ems/ems_heap_state.h"
#include "platform/ems_manager.h"
#include "tests/ems/ems_test_support.h"

namespace {

using ems::HeapState;
using ems::MakeReference;
using ems_test::RecordedErrors;
using ems_test::StartHeap;

class EmsHeapMapTest : public ems_test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    StartHeap(100);  // N = 96: 12 pages per block handle
    ASSERT_TRUE(ems::EMSHeapPresent());
  }
  static uint8_t* Window(int p) { return platform::EmsFrame() + p * 16384; }
  static int16_t EmsHandle(int handleIndex) {
    return HeapState.records[ems::BlockRecord(handleIndex)].handle;
  }
  static platform::EmsWindowMapping Shows(int handleIndex, int page) {
    return platform::EmsWindowMapping{EmsHandle(handleIndex), page};
  }
};

// A reference to unit `unit` of page `page` of handle `handleIndex`.
uint32_t Ref(uint8_t handleIndex, uint8_t page, uint8_t unit = 0) {
  return MakeReference(handleIndex, 0, unit, page);
}

TEST_F(EmsHeapMapTest, AddressIsTheWindowPlusTheFirstUnit) {
  uint8_t* p = ems::MapBlock(Ref(3, 5, 208));
  EXPECT_EQ(p, Window(0) + 208 * 64);  // the least recent window after start
  EXPECT_EQ(HeapState.frameTable[0], 5 * 256 + 3);
  EXPECT_EQ(HeapState.frameOrder, 0x6C);  // 0, then 3, 2, 1
  EXPECT_EQ(platform::EmsCurrentMapping()[0], Shows(3, 5));
}

TEST_F(EmsHeapMapTest, MappedPageIsReusedWithoutCallingTheManager) {
  uint8_t* first = ems::MapBlock(Ref(1, 0, 16));
  platform::ResetEmsCallCounts();
  // Another block of the same page.
  EXPECT_EQ(ems::MapBlock(Ref(1, 0, 208)), first + (208 - 16) * 64);
  EXPECT_EQ(ems::MapBlock(Ref(1, 0, 16)), first);
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsMapPage), 0u);
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsSavePageMap), 0u);
}

TEST_F(EmsHeapMapTest, LeastRecentlyUsedWindowIsReplaced) {
  // Pages A..D fill windows 0..3 in order.
  const uint32_t a = Ref(1, 0), b = Ref(1, 1), c = Ref(2, 0), d = Ref(2, 1);
  const uint32_t e = Ref(3, 0);
  EXPECT_EQ(ems::MapBlock(a), Window(0));
  EXPECT_EQ(ems::MapBlock(b), Window(1));
  EXPECT_EQ(ems::MapBlock(c), Window(2));
  EXPECT_EQ(ems::MapBlock(d), Window(3));
  platform::ResetEmsCallCounts();
  EXPECT_EQ(ems::MapBlock(a), Window(0));  // touched: B is now least recent
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsMapPage), 0u);
  EXPECT_EQ(ems::MapBlock(e), Window(1));  // replaces B
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsMapPage), 1u);
  EXPECT_EQ(ems::MapBlock(b), Window(2));  // replaces C
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsMapPage), 2u);
  // Windows: A, E, B, D; order from most recent: 2 1 0 3.
  EXPECT_EQ(HeapState.frameOrder, 2 | 1 << 2 | 0 << 4 | 3 << 6);
  auto shown = platform::EmsCurrentMapping();
  EXPECT_EQ(shown[0], Shows(1, 0));
  EXPECT_EQ(shown[1], Shows(3, 0));
  EXPECT_EQ(shown[2], Shows(1, 1));
  EXPECT_EQ(shown[3], Shows(2, 1));
}

TEST_F(EmsHeapMapTest, DataWrittenThroughOneMappingIsThereAfterOthersWereMappedOverIt) {
  std::vector<uint32_t> blocks;
  for (int i = 0; i < 40; ++i) blocks.push_back(ems::AllocBlock(3056));  // 8 pages
  for (size_t i = 0; i < blocks.size(); ++i) {
    uint8_t* p = ems::MapBlock(blocks[i]);
    ASSERT_NE(p, nullptr);
    for (int k = 0; k < 3056; ++k) p[k] = static_cast<uint8_t>(i * 7 + k);
  }
  for (size_t i = blocks.size(); i-- > 0;) {
    const uint8_t* p = ems::MapBlock(blocks[i]);
    ASSERT_NE(p, nullptr);
    for (int k = 0; k < 3056; ++k) {
      ASSERT_EQ(p[k], static_cast<uint8_t>(i * 7 + k)) << "block " << i << " byte " << k;
    }
  }
  EXPECT_TRUE(RecordedErrors.empty());
}

TEST_F(EmsHeapMapTest, MapFailureIsError145AndNil) {
  platform::ArmEmsFault(platform::kEmsMapPage, platform::kEmsHardwareFault, 0, false);
  EXPECT_EQ(ems::MapBlock(Ref(1, 0)), nullptr);
  EXPECT_EQ(RecordedErrors, std::vector<int>{145});
  EXPECT_EQ(HeapState.frameTable[0], 0);
  RecordedErrors.clear();
  EXPECT_NE(ems::MapBlock(Ref(1, 0)), nullptr);
  EXPECT_TRUE(RecordedErrors.empty());
  // A reference outside the heap's pages is refused the same way.
  EXPECT_EQ(ems::MapBlock(Ref(9, 0)), nullptr);
  EXPECT_EQ(ems::MapBlock(Ref(1, 12)), nullptr);
  EXPECT_EQ(RecordedErrors, (std::vector<int>{145, 145}));
}

// ---- Large blocks --------------------------------------------------------

// Large block: first page (handle 1, page 0), second page (handle 2, page 0).
const uint32_t kLarge = MakeReference(2, 1, 0, 0);

TEST_F(EmsHeapMapTest, LargeBlockIsShownOnAPairOfWindows) {
  // Handle 1: page 0 whole, then the start of page 1.
  uint32_t block = ems::AllocBlock(24576);
  ASSERT_EQ(block, MakeReference(1, 1, 0, 1));
  uint8_t* p = ems::MapBlock(block);
  ASSERT_EQ(p, Window(0));
  auto shown = platform::EmsCurrentMapping();
  EXPECT_EQ(shown[0], Shows(1, 0));
  EXPECT_EQ(shown[1], Shows(1, 1));
  for (int k = 0; k < 24576; ++k) p[k] = static_cast<uint8_t>(k % 251);
  // Mapped away and back, the bytes across the page boundary are there.
  for (uint8_t page = 1; page <= 4; ++page) ems::MapBlock(Ref(3, page));
  p = ems::MapBlock(block);
  ASSERT_NE(p, nullptr);
  for (int k = 0; k < 24576; ++k) ASSERT_EQ(p[k], k % 251) << k;
  platform::ResetEmsCallCounts();
  EXPECT_EQ(ems::MapBlock(block), p);
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsMapPage), 0u);
}

// By address the frame table, the replacement and the manager's calls are
// those of the frame; the block is reached at its page's fixed address, and
// its bytes are the same whichever way it is mapped. A large block is still
// shown in the frame.
TEST_F(EmsHeapMapTest, ByAddressTheMapsAreThoseOfTheFrame) {
  constexpr auto kByAddress = platform::EmsShowing::kByAddress;
  const uint32_t a = Ref(1, 0, 16), b = Ref(1, 1), c = Ref(2, 0), d = Ref(2, 1);
  const uint32_t e = Ref(3, 0);
  platform::ResetEmsCallCounts();
  uint8_t* pa = ems::MapBlock(a, kByAddress);
  ASSERT_NE(pa, nullptr);
  EXPECT_EQ(pa, platform::EmsWindowPage(0, kByAddress) + 16 * 64);
  EXPECT_TRUE(pa < Window(0) || pa >= Window(4));
  pa[0] = 0xA5;
  for (uint32_t r : {b, c, d}) ASSERT_NE(ems::MapBlock(r, kByAddress), nullptr);
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsMapPage), 4u);
  EXPECT_EQ(ems::MapBlock(a, kByAddress), pa);  // touched: B is now least recent
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsMapPage), 4u);
  ASSERT_NE(ems::MapBlock(e, kByAddress), nullptr);  // replaces B
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsMapPage), 5u);
  auto shown = platform::EmsCurrentMapping();
  EXPECT_EQ(shown[0], Shows(1, 0));
  EXPECT_EQ(shown[1], Shows(3, 0));
  EXPECT_EQ(HeapState.frameOrder, 1 | 0 << 2 | 3 << 4 | 2 << 6);
  // The same block in the frame, and back by address.
  uint8_t* inFrame = ems::MapBlock(a);
  EXPECT_EQ(inFrame, Window(0) + 16 * 64);
  EXPECT_EQ(inFrame[0], 0xA5);
  inFrame[1] = 0x5A;
  EXPECT_EQ(ems::MapBlock(a, kByAddress), pa);
  EXPECT_EQ(pa[1], 0x5A);
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsMapPage), 5u);
  // A map that fails by address fails as in the frame.
  platform::ArmEmsFault(platform::kEmsMapPage, platform::kEmsHardwareFault, 0, false);
  EXPECT_EQ(ems::MapBlock(b, kByAddress), nullptr);
  platform::DisarmEmsFaults();
  EXPECT_EQ(RecordedErrors, std::vector<int>{145});
  RecordedErrors.clear();
  EXPECT_EQ(ems::MapBlock(MakeReference(2, 1, 0, 0), kByAddress), Window(0));
  EXPECT_TRUE(RecordedErrors.empty());
}

TEST_F(EmsHeapMapTest, LargeBlockPlacementCases) {
  struct Case {
    const char* what;
    std::vector<uint32_t> before;  // small maps done first
    uint8_t failMapAfter;          // 0: no fault; n: the n-th map call fails
    int error;                     // 0: none
    int firstWindow;               // when no error
  };
  const uint32_t first = Ref(1, 0), second = Ref(2, 0), other = Ref(3, 0);
  const Case cases[] = {
      {"neither mapped", {}, 0, 0, 0},
      {"both in place", {first, second}, 0, 0, 0},
      {"first in place", {first}, 0, 0, 0},
      {"first in place on window 2", {other, Ref(3, 1), first}, 0, 0, 2},
      {"second in place on window 1", {other, second}, 0, 0, 0},
      {"apart", {first, other, second}, 0, 200, 0},
      {"first on an odd window", {other, first, second}, 0, 201, 0},
      {"first alone on an odd window", {other, first}, 0, 201, 0},
      {"second alone on an even window", {other, Ref(3, 1), second}, 0, 201, 0},
      {"map of the second fails", {first}, 1, 140, 0},
      {"map of the first fails", {other, second}, 1, 141, 0},
      {"map of the pair's first fails", {}, 1, 142, 0},
      {"map of the pair's second fails", {}, 2, 143, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartHeap(100);
    ASSERT_TRUE(ems::EMSHeapPresent());
    for (uint32_t r : c.before) ASSERT_NE(ems::MapBlock(r), nullptr);
    if (c.failMapAfter > 0) {
      platform::ArmEmsFault(platform::kEmsMapPage, platform::kEmsHardwareFault,
                            c.failMapAfter - 1, false);
    }
    uint8_t* p = ems::MapBlock(kLarge);
    platform::DisarmEmsFaults();
    if (c.error != 0) {
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(RecordedErrors, std::vector<int>{c.error});
    } else {
      EXPECT_TRUE(RecordedErrors.empty());
      EXPECT_EQ(p, Window(c.firstWindow));
      auto shown = platform::EmsCurrentMapping();
      EXPECT_EQ(shown[c.firstWindow], Shows(1, 0));
      EXPECT_EQ(shown[c.firstWindow + 1], Shows(2, 0));
      EXPECT_EQ(HeapState.frameOrder & 3, c.firstWindow);
    }
    ems::EMSHeapStop();
  }
}

// ---- Contexts ------------------------------------------------------------

TEST_F(EmsHeapMapTest, EightContextsThenError111) {
  for (uint8_t slot = 1; slot <= 8; ++slot) EXPECT_EQ(ems::SaveContext(), slot);
  EXPECT_TRUE(RecordedErrors.empty());
  EXPECT_EQ(ems::SaveContext(), 255);
  EXPECT_EQ(RecordedErrors, std::vector<int>{111});
  // A slot given back is the next one taken.
  ems::RestoreContext(5);
  EXPECT_EQ(ems::SaveContext(), 5);
}

TEST_F(EmsHeapMapTest, NinthContextWithoutHookEndsTheProgram) {
  ems_test::ChildResult r = ems_test::RunInChild([] {
    StartHeap(100);
    ems::ErrorHookProc = nullptr;
    for (int i = 0; i < 9; ++i) ems::SaveContext();
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, ems::kDefaultErrorExitCode);
  EXPECT_EQ(r.output, "\nEMSHeap: error 111\n");
}

TEST_F(EmsHeapMapTest, RestoreContextBringsBackTheMappingAndTheFrameTable) {
  const uint32_t pages[] = {Ref(1, 0), Ref(1, 1), Ref(1, 2), Ref(1, 3)};
  for (uint32_t r : pages) ems::MapBlock(r)[0] = static_cast<uint8_t>(r >> 24);
  uint8_t slot = ems::SaveContext();
  ASSERT_EQ(slot, 1);
  const auto saved = platform::EmsCurrentMapping();
  const uint8_t savedOrder = HeapState.frameOrder;
  for (uint8_t page = 4; page < 8; ++page) ems::MapBlock(Ref(2, page));
  EXPECT_NE(platform::EmsCurrentMapping(), saved);
  ems::RestoreContext(slot);
  EXPECT_EQ(platform::EmsCurrentMapping(), saved);
  EXPECT_EQ(HeapState.frameOrder, savedOrder);
  platform::ResetEmsCallCounts();
  for (uint32_t r : pages) EXPECT_EQ(ems::MapBlock(r)[0], static_cast<uint8_t>(r >> 24));
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsMapPage), 0u);
  EXPECT_TRUE(RecordedErrors.empty());
}

TEST_F(EmsHeapMapTest, ContextFailures) {
  platform::ArmEmsFault(platform::kEmsSavePageMap, platform::kEmsHardwareFault, 0, false);
  EXPECT_EQ(ems::SaveContext(), 255);
  EXPECT_EQ(RecordedErrors, std::vector<int>{110});
  RecordedErrors.clear();
  // The failed save left slot 1 free.
  EXPECT_EQ(ems::SaveContext(), 1);
  platform::ArmEmsFault(platform::kEmsRestorePageMap, platform::kEmsHardwareFault, 0, false);
  ems::RestoreContext(1);
  EXPECT_EQ(RecordedErrors, std::vector<int>{112});
  RecordedErrors.clear();
  // Slots that were never saved, or do not exist.
  for (uint8_t slot : {uint8_t{2}, uint8_t{0}, uint8_t{9}, uint8_t{255}}) {
    ems::RestoreContext(slot);
  }
  EXPECT_EQ(RecordedErrors, (std::vector<int>{112, 112, 112, 112}));
  RecordedErrors.clear();
  ems::RestoreContext(1);  // still saved after the failed restore
  EXPECT_TRUE(RecordedErrors.empty());
}

TEST_F(EmsHeapMapTest, StopEmptiesEverySaveAreaAndKeepsTheFrameAsItWas) {
  ASSERT_TRUE(platform::InstallEmsManager(100));
  ems_test::CallerMapping caller;
  caller.Install();
  ems::EMSHeapUnitStart();
  ems::ErrorHookProc = ems_test::RecordError;
  ems::EMSHeapStart(0);
  ASSERT_TRUE(ems::EMSHeapPresent());
  // Two contexts still saved and a heap page showing in window 0.
  ASSERT_EQ(ems::SaveContext(), 1);
  ASSERT_EQ(ems::SaveContext(), 2);
  ASSERT_EQ(ems::MapBlock(Ref(4, 0)), Window(0));
  const auto before = platform::EmsCurrentMapping();
  ems::EMSHeapStop();
  // Every handle of the heap went (none refused for a filled save area).
  EXPECT_EQ(platform::EmsHandlesInUse(), 1);
  auto shown = platform::EmsCurrentMapping();
  EXPECT_EQ(shown[0].handle, -1);  // its page is gone
  for (int w = 1; w < 4; ++w) EXPECT_EQ(shown[w], before[w]) << w;
  EXPECT_TRUE(RecordedErrors.empty());
}

TEST_F(EmsHeapMapTest, StopGivesBackTheCallersMappingAfterContextSwitches) {
  ASSERT_TRUE(platform::InstallEmsManager(100));
  ems_test::CallerMapping caller;
  caller.Install();
  ems::EMSHeapUnitStart();
  ems::EMSHeapStart(0);
  ASSERT_TRUE(ems::EMSHeapPresent());
  uint8_t slot = ems::SaveContext();
  for (uint8_t page = 0; page < 4; ++page) ems::MapBlock(Ref(4, page));
  EXPECT_FALSE(caller.Check());
  ems::RestoreContext(slot);
  EXPECT_TRUE(caller.Check());
  ems::EMSHeapStop();
  EXPECT_TRUE(caller.Check());
}

}  // namespace
