// Tests of the emulated EMS manager: real mapping of pages into the frame,
// save areas, the status codes of each function, the IRET behaviour without
// a manager, fault injection and call counting.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos_calls.h"
#include "platform/ems_manager.h"
#include "tests/support/fresh_state_test.h"

namespace {

using platform::EmsRegisters;

EmsRegisters Call(uint8_t function, uint16_t bx = 0, uint16_t dx = 0, uint8_t al = 0) {
  EmsRegisters r;
  r.ah = function;
  r.al = al;
  r.bx = bx;
  r.dx = dx;
  platform::Int67(r);
  return r;
}

uint16_t Allocate(uint16_t pages) {
  EmsRegisters r = Call(platform::kEmsAllocatePages, pages);
  EXPECT_EQ(r.ah, platform::kEmsOk);
  return r.dx;
}

uint8_t Map(uint16_t handle, uint16_t logical, uint8_t window) {
  return Call(platform::kEmsMapPage, logical, handle, window).ah;
}

uint8_t* Window(int w) { return platform::EmsFrame() + w * platform::kEmsWindowSize; }

using EmsManager = test_support::FreshStateTest;

TEST_F(EmsManager, InstallSetsVectorToNamedDriverAndAnswersCounts) {
  ASSERT_TRUE(platform::InstallEmsManager(40, 0x40));
  platform::InterruptVector v = platform::DosCalls.getVector(platform::kEmsVector);
  ASSERT_NE(v.segment, nullptr);
  EXPECT_EQ(std::memcmp(v.segment + 10, "EMMXXXX0", 8), 0);
  EXPECT_NE(v.segment[v.offset], 0xCF);

  EmsRegisters r = Call(platform::kEmsGetPageCounts);
  EXPECT_EQ(r.ah, 0);
  EXPECT_EQ(r.bx, 40);
  EXPECT_EQ(r.dx, 40);
  r = Call(platform::kEmsGetVersion);
  EXPECT_EQ(r.ah, 0);
  EXPECT_EQ(r.al, 0x40);
  r = Call(platform::kEmsGetFrame);
  EXPECT_EQ(r.ah, 0);
  EXPECT_EQ(platform::EmsSegmentAddress(r.bx), platform::EmsFrame());
  EXPECT_EQ(Call(0x4F).ah, platform::kEmsUndefinedFunction);

  platform::UninstallEmsManager();
  EXPECT_TRUE(platform::DosCalls.getVector(platform::kEmsVector).IsNil());
}

TEST_F(EmsManager, WithoutManagerCallsComeBackUnchangedLikeAnIret) {
  platform::InstallEmsIretVector();
  platform::InterruptVector v = platform::DosCalls.getVector(platform::kEmsVector);
  ASSERT_NE(v.segment, nullptr);
  EXPECT_EQ(v.segment[v.offset], 0xCF);
  EmsRegisters r = Call(platform::kEmsGetPageCounts, 7, 9);
  EXPECT_EQ(r.ah, platform::kEmsGetPageCounts);
  EXPECT_EQ(r.bx, 7);
  EXPECT_EQ(r.dx, 9);
}

TEST_F(EmsManager, FrameStaysAtOneAddressAcrossInstalls) {
  uint8_t* before = platform::EmsFrame();
  ASSERT_TRUE(platform::InstallEmsManager(8));
  platform::UninstallEmsManager();
  ASSERT_TRUE(platform::InstallEmsManager(3000, 0x32));
  EXPECT_EQ(platform::EmsFrame(), before);
  EXPECT_EQ(Call(platform::kEmsGetPageCounts).bx, 3000);
}

TEST_F(EmsManager, PagesAreSharedBetweenWindowsAndKeepTheirBytes) {
  ASSERT_TRUE(platform::InstallEmsManager(16));
  uint16_t h = Allocate(3);
  ASSERT_EQ(Map(h, 0, 0), 0);
  ASSERT_EQ(Map(h, 1, 1), 0);
  std::memset(Window(0), 0xA1, platform::kEmsWindowSize);
  std::memset(Window(1), 0xB2, platform::kEmsWindowSize);
  // The same logical page in two windows shows the same bytes.
  ASSERT_EQ(Map(h, 0, 3), 0);
  EXPECT_EQ(Window(3)[0], 0xA1);
  Window(3)[100] = 0x5C;
  EXPECT_EQ(Window(0)[100], 0x5C);
  // Mapped away and back, a page keeps what was written.
  ASSERT_EQ(Map(h, 2, 0), 0);
  ASSERT_EQ(Map(h, 2, 1), 0);
  ASSERT_EQ(Map(h, 1, 2), 0);
  EXPECT_EQ(Window(2)[platform::kEmsWindowSize - 1], 0xB2);
  EXPECT_EQ(Window(3)[100], 0x5C);
  auto shown = platform::EmsCurrentMapping();
  EXPECT_EQ(shown[0], (platform::EmsWindowMapping{h, 2}));
  EXPECT_EQ(shown[2], (platform::EmsWindowMapping{h, 1}));
  EXPECT_EQ(shown[3], (platform::EmsWindowMapping{h, 0}));
}

// A page's bytes follow it from window to window, through windows that show
// nothing in between and through two windows showing it at once; a page
// given back and allocated again starts empty, wherever its bytes were.
TEST_F(EmsManager, PagesKeepTheirBytesWhereverTheyAreShown) {
  ASSERT_TRUE(platform::InstallEmsManager(4));
  uint16_t h = Allocate(2);
  ASSERT_EQ(Map(h, 0, 0), 0);
  std::memset(Window(0), 0x3C, platform::kEmsWindowSize);
  ASSERT_EQ(Map(h, 0xFFFF, 0), 0);  // window 0 shows nothing now
  ASSERT_EQ(Map(h, 0, 2), 0);
  EXPECT_EQ(Window(2)[7], 0x3C);
  Window(2)[7] = 0x01;
  ASSERT_EQ(Map(h, 0, 1), 0);  // in windows 1 and 2 at once
  EXPECT_EQ(Window(1)[7], 0x01);
  Window(1)[8] = 0x02;
  EXPECT_EQ(Window(2)[8], 0x02);
  ASSERT_EQ(Map(h, 1, 2), 0);  // window 1 alone shows it again
  Window(1)[9] = 0x03;
  ASSERT_EQ(Map(h, 1, 1), 0);
  ASSERT_EQ(Map(h, 0, 3), 0);
  EXPECT_EQ(Window(3)[7], 0x01);
  EXPECT_EQ(Window(3)[8], 0x02);
  EXPECT_EQ(Window(3)[9], 0x03);
  ASSERT_EQ(Map(h, 0xFFFF, 3), 0);
  ASSERT_EQ(Call(platform::kEmsDeallocatePages, 0, h).ah, 0);
  h = Allocate(4);
  for (uint8_t w = 0; w < 4; ++w) ASSERT_EQ(Map(h, w, w), 0);
  for (uint8_t w = 0; w < 4; ++w) {
    for (uint32_t i = 0; i < platform::kEmsWindowSize; i += 512) {
      ASSERT_EQ(Window(w)[i], 0) << int{w} << " " << i;
    }
    EXPECT_EQ(Window(w)[7], 0);
  }
}

TEST_F(EmsManager, AllocateAndMapRefuseBadArguments) {
  ASSERT_TRUE(platform::InstallEmsManager(10, 0x32));
  uint16_t h = Allocate(6);
  struct Case {
    const char* what;
    EmsRegisters in;
    uint8_t status;
  };
  const Case cases[] = {
      {"zero pages", {platform::kEmsAllocatePages, 0, 0, 0}, platform::kEmsZeroPages},
      {"more than total", {platform::kEmsAllocatePages, 0, 11, 0}, platform::kEmsNotEnoughTotalPages},
      {"more than free", {platform::kEmsAllocatePages, 0, 5, 0}, platform::kEmsNotEnoughFreePages},
      {"map unknown handle", {platform::kEmsMapPage, 0, 0, 77}, platform::kEmsInvalidHandle},
      {"map page beyond handle", {platform::kEmsMapPage, 0, 6, h}, platform::kEmsLogicalPageRange},
      {"map window 4", {platform::kEmsMapPage, 4, 0, h}, platform::kEmsPhysicalPageRange},
      {"unmap needs 4.0", {platform::kEmsMapPage, 0, 0xFFFF, h}, platform::kEmsLogicalPageRange},
      {"release unknown", {platform::kEmsDeallocatePages, 0, 0, 200}, platform::kEmsInvalidHandle},
      {"restore unsaved", {platform::kEmsRestorePageMap, 0, 0, h}, platform::kEmsNoSavedMap},
  };
  for (const Case& c : cases) {
    EmsRegisters r = c.in;
    EXPECT_EQ(platform::Int67(r), c.status) << c.what;
    EXPECT_EQ(r.ah, c.status) << c.what;
  }
  EXPECT_EQ(Call(platform::kEmsGetPageCounts).bx, 4);
}

TEST_F(EmsManager, HandlesRunOutAfter254) {
  ASSERT_TRUE(platform::InstallEmsManager(300));
  for (int i = 0; i < 254; ++i) Allocate(1);
  EXPECT_EQ(platform::EmsHandlesInUse(), 254);
  EXPECT_EQ(Call(platform::kEmsAllocatePages, 1).ah, platform::kEmsNoMoreHandles);
}

TEST_F(EmsManager, SaveAreaHoldsOneMapAndIsConsumedByRestore) {
  ASSERT_TRUE(platform::InstallEmsManager(8));
  uint16_t h = Allocate(4);
  for (uint8_t w = 0; w < 4; ++w) ASSERT_EQ(Map(h, w, w), 0);
  Window(1)[0] = 0x11;
  ASSERT_EQ(Call(platform::kEmsSavePageMap, 0, h).ah, 0);
  EXPECT_EQ(Call(platform::kEmsSavePageMap, 0, h).ah, platform::kEmsMapAlreadySaved);
  EXPECT_EQ(Call(platform::kEmsDeallocatePages, 0, h).ah, platform::kEmsSaveAreaInUse);
  ASSERT_EQ(Map(h, 3, 1), 0);
  EXPECT_NE(Window(1)[0], 0x11);
  ASSERT_EQ(Call(platform::kEmsRestorePageMap, 0, h).ah, 0);
  EXPECT_EQ(Window(1)[0], 0x11);
  EXPECT_EQ(Call(platform::kEmsRestorePageMap, 0, h).ah, platform::kEmsNoSavedMap);
  EXPECT_EQ(Call(platform::kEmsDeallocatePages, 0, h).ah, 0);
  EXPECT_EQ(platform::EmsHandlesInUse(), 0);
  // The released pages left the windows.
  for (const auto& m : platform::EmsCurrentMapping()) EXPECT_EQ(m.handle, -1);
  EXPECT_EQ(Call(platform::kEmsGetPageCounts).bx, 8);
}

TEST_F(EmsManager, UnmapInVersion4) {
  ASSERT_TRUE(platform::InstallEmsManager(2));
  uint16_t h = Allocate(1);
  ASSERT_EQ(Map(h, 0, 2), 0);
  ASSERT_EQ(Map(h, 0xFFFF, 2), 0);
  EXPECT_EQ(platform::EmsCurrentMapping()[2].handle, -1);
}

TEST_F(EmsManager, FaultFiresOnTheChosenCallOnceOrForEver) {
  ASSERT_TRUE(platform::InstallEmsManager(8));
  platform::ArmEmsFault(platform::kEmsGetFrame, 0x80, 2, false);
  EXPECT_EQ(Call(platform::kEmsGetFrame).ah, 0);
  EXPECT_EQ(Call(platform::kEmsGetFrame).ah, 0);
  EXPECT_EQ(Call(platform::kEmsGetFrame).ah, 0x80);
  EXPECT_EQ(Call(platform::kEmsGetFrame).ah, 0);

  platform::ArmEmsFault(platform::kEmsAllocatePages, 0x88);
  EXPECT_EQ(Call(platform::kEmsAllocatePages, 1).ah, 0x88);
  EXPECT_EQ(Call(platform::kEmsAllocatePages, 1).ah, 0x88);
  EXPECT_EQ(platform::EmsHandlesInUse(), 0);  // a failed call does no work
  platform::DisarmEmsFaults();
  EXPECT_EQ(Call(platform::kEmsAllocatePages, 1).ah, 0);
}

TEST_F(EmsManager, CountsEveryCallPerFunction) {
  ASSERT_TRUE(platform::InstallEmsManager(8));
  platform::ResetEmsCallCounts();
  Call(platform::kEmsGetVersion);
  Call(platform::kEmsGetVersion);
  Call(platform::kEmsMapPage, 0, 99);
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsGetVersion), 2u);
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsMapPage), 1u);
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsSavePageMap), 0u);
}

}  // namespace
