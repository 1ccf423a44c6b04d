// Tests of the emulated EMS manager: real mapping of pages into the frame,
// pages shown by address, save areas, the status codes of each function, the IRET behaviour without
// a manager, fault injection and call counting.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos_calls.h"
#include "platform/ems_manager.h"
#include "tests/ems/ems_test_support.h"

namespace {

using ems_test::ByAddress;
using ems_test::MapByAddress;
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

TEST(EmsManager, InstallSetsVectorToNamedDriverAndAnswersCounts) {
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

TEST(EmsManager, WithoutManagerCallsComeBackUnchangedLikeAnIret) {
  platform::InstallEmsIretVector();
  platform::InterruptVector v = platform::DosCalls.getVector(platform::kEmsVector);
  ASSERT_NE(v.segment, nullptr);
  EXPECT_EQ(v.segment[v.offset], 0xCF);
  EmsRegisters r = Call(platform::kEmsGetPageCounts, 7, 9);
  EXPECT_EQ(r.ah, platform::kEmsGetPageCounts);
  EXPECT_EQ(r.bx, 7);
  EXPECT_EQ(r.dx, 9);
}

TEST(EmsManager, FrameStaysAtOneAddressAcrossInstalls) {
  uint8_t* before = platform::EmsFrame();
  ASSERT_TRUE(platform::InstallEmsManager(8));
  platform::UninstallEmsManager();
  ASSERT_TRUE(platform::InstallEmsManager(3000, 0x32));
  EXPECT_EQ(platform::EmsFrame(), before);
  EXPECT_EQ(Call(platform::kEmsGetPageCounts).bx, 3000);
}

TEST(EmsManager, PagesAreSharedBetweenWindowsAndKeepTheirBytes) {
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
TEST(EmsManager, PagesKeepTheirBytesWhereverTheyAreShown) {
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

// A page shown by address is reached at one fixed address for as long as it
// lives; its bytes follow it into the frame and back, and where it is shown
// in the frame as well, the two see each other's writes.
TEST(EmsManager, APageShownByAddressKeepsItsBytesAtItsFixedAddress) {
  ASSERT_TRUE(platform::InstallEmsManager(8));
  uint16_t h = Allocate(3);
  ASSERT_EQ(Map(h, 0, 0), 0);
  Window(0)[5] = 0x11;
  ASSERT_EQ(MapByAddress(h, 0, 2), 0);  // in window 0 too, in the frame
  uint8_t* page0 = ByAddress(2);
  ASSERT_NE(page0, nullptr);
  EXPECT_TRUE(page0 < platform::EmsFrame() ||
              page0 >= platform::EmsFrame() + platform::kEmsWindows * platform::kEmsWindowSize);
  EXPECT_EQ(page0[5], 0x11);
  page0[6] = 0x22;
  EXPECT_EQ(Window(0)[6], 0x22);
  ASSERT_EQ(Map(h, 1, 0), 0);  // window 2 alone shows page 0 now
  page0[7] = 0x33;
  EXPECT_EQ(ByAddress(2), page0);
  ASSERT_EQ(Map(h, 0, 3), 0);
  EXPECT_EQ(Window(3)[5], 0x11);
  EXPECT_EQ(Window(3)[6], 0x22);
  EXPECT_EQ(Window(3)[7], 0x33);
  Window(3)[8] = 0x44;
  EXPECT_EQ(page0[8], 0x44);
  ASSERT_EQ(MapByAddress(h, 2, 3), 0);
  // Window 2 switched to the frame shows what was written by address.
  ASSERT_EQ(platform::EmsWindowPage(2, platform::EmsShowing::kInFrame), Window(2));
  EXPECT_EQ(Window(2)[5], 0x11);
  EXPECT_EQ(Window(2)[8], 0x44);
  Window(2)[9] = 0x55;
  EXPECT_EQ(ByAddress(2), page0);
  EXPECT_EQ(page0[9], 0x55);
  // The mapping is the same whichever way the windows show their pages.
  auto shown = platform::EmsCurrentMapping();
  EXPECT_EQ(shown[0], (platform::EmsWindowMapping{h, 1}));
  EXPECT_EQ(shown[2], (platform::EmsWindowMapping{h, 0}));
  EXPECT_EQ(shown[3], (platform::EmsWindowMapping{h, 2}));
  // A window that shows nothing has no page address.
  ASSERT_EQ(Map(h, 0xFFFF, 3), 0);
  EXPECT_EQ(ByAddress(3), nullptr);
  EXPECT_EQ(ByAddress(1), nullptr);
  EXPECT_EQ(ByAddress(4), nullptr);
}

// The caller's pages in the frame and the pages of a user that reaches them
// by address share the windows: a save area keeps how each window showed its
// page, a restore shows it that way again, and neither loses a byte.
TEST(EmsManager, ASaveAreaKeepsHowEachWindowShowsItsPage) {
  ASSERT_TRUE(platform::InstallEmsManager(8));
  uint16_t caller = Allocate(4);
  uint16_t user = Allocate(4);
  for (uint8_t w = 0; w < 4; ++w) {
    ASSERT_EQ(Map(caller, w, w), 0);
    Window(w)[0] = static_cast<uint8_t>(0xC0 + w);
  }
  ASSERT_EQ(Call(platform::kEmsSavePageMap, 0, caller).ah, 0);
  uint8_t* pages[4];
  for (uint8_t w = 0; w < 4; ++w) {
    ASSERT_EQ(MapByAddress(user, w, w), 0);
    pages[w] = ByAddress(w);
    pages[w][0] = static_cast<uint8_t>(0x50 + w);
  }
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Call(platform::kEmsSavePageMap, 0, user).ah, 0);
    ASSERT_EQ(Call(platform::kEmsRestorePageMap, 0, caller).ah, 0);
    for (uint8_t w = 0; w < 4; ++w) {
      EXPECT_EQ(platform::EmsCurrentMapping()[w], (platform::EmsWindowMapping{caller, w}));
      EXPECT_EQ(Window(w)[0], 0xC0 + w) << int{w};
    }
    ASSERT_EQ(Call(platform::kEmsSavePageMap, 0, caller).ah, 0);
    ASSERT_EQ(Call(platform::kEmsRestorePageMap, 0, user).ah, 0);
    for (uint8_t w = 0; w < 4; ++w) {
      EXPECT_EQ(platform::EmsCurrentMapping()[w], (platform::EmsWindowMapping{user, w}));
      EXPECT_EQ(ByAddress(w), pages[w]);
      EXPECT_EQ(pages[w][0], 0x50 + w) << int{w};
    }
  }
  // The user's pages shown in the frame by the caller.
  ASSERT_EQ(Call(platform::kEmsRestorePageMap, 0, caller).ah, 0);
  for (uint8_t w = 0; w < 4; ++w) ASSERT_EQ(Map(user, w, w), 0);
  for (uint8_t w = 0; w < 4; ++w) EXPECT_EQ(Window(w)[0], 0x50 + w) << int{w};
}

// A map by address is the same call of function 44h: counted, failed by an
// armed fault (changing nothing), refused for bad arguments.
TEST(EmsManager, AMapByAddressIsTheSameCall) {
  ASSERT_TRUE(platform::InstallEmsManager(8));
  uint16_t h = Allocate(2);
  platform::ResetEmsCallCounts();
  ASSERT_EQ(MapByAddress(h, 0, 1), 0);
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsMapPage), 1u);
  const auto before = platform::EmsCurrentMapping();
  platform::ArmEmsFault(platform::kEmsMapPage, platform::kEmsHardwareFault, 0, false);
  EXPECT_EQ(MapByAddress(h, 1, 1), platform::kEmsHardwareFault);
  EXPECT_EQ(platform::EmsCurrentMapping(), before);
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsMapPage), 2u);
  platform::DisarmEmsFaults();
  EXPECT_EQ(MapByAddress(h, 2, 1), platform::kEmsLogicalPageRange);
  EXPECT_EQ(MapByAddress(h, 0, 4), platform::kEmsPhysicalPageRange);
  EXPECT_EQ(MapByAddress(99, 0, 0), platform::kEmsInvalidHandle);
  EXPECT_EQ(platform::EmsCurrentMapping(), before);
  platform::UninstallEmsManager();
  EXPECT_EQ(ByAddress(1), nullptr);
}

TEST(EmsManager, AllocateAndMapRefuseBadArguments) {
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

TEST(EmsManager, HandlesRunOutAfter254) {
  ASSERT_TRUE(platform::InstallEmsManager(300));
  for (int i = 0; i < 254; ++i) Allocate(1);
  EXPECT_EQ(platform::EmsHandlesInUse(), 254);
  EXPECT_EQ(Call(platform::kEmsAllocatePages, 1).ah, platform::kEmsNoMoreHandles);
}

TEST(EmsManager, SaveAreaHoldsOneMapAndIsConsumedByRestore) {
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

TEST(EmsManager, UnmapInVersion4) {
  ASSERT_TRUE(platform::InstallEmsManager(2));
  uint16_t h = Allocate(1);
  ASSERT_EQ(Map(h, 0, 2), 0);
  ASSERT_EQ(Map(h, 0xFFFF, 2), 0);
  EXPECT_EQ(platform::EmsCurrentMapping()[2].handle, -1);
}

TEST(EmsManager, FaultFiresOnTheChosenCallOnceOrForEver) {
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

TEST(EmsManager, CountsEveryCallPerFunction) {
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
