// The page frame under the address sanitizer: a window that shows no page
// is poisoned, so that a read through a stale mapping is reported; mapping a
// page makes its window addressable, and unmapping it, giving its handle
// back or removing the manager poisons the window again. A window that shows
// its page by address is poisoned too, and the page's fixed address is
// addressable only while a window shows it by address. Skipped in a build
// without the address sanitizer.
#include <gtest/gtest.h>

#include "platform/ems_manager.h"
#include "platform/poison.h"
#include "tests/ems/ems_test_support.h"

namespace {

using platform::EmsRegisters;
using ems_test::ByAddress;
using ems_test::MapByAddress;
using platform::kEmsWindowSize;

#define SKIP_WITHOUT_ADDRESS_SANITIZER() \
  if (!platform::kAddressSanitizer) GTEST_SKIP() << "built without the address sanitizer"

uint8_t Call(uint8_t function, uint16_t bx, uint16_t dx, uint8_t al, uint16_t* dxOut = nullptr) {
  EmsRegisters r;
  r.ah = function;
  r.al = al;
  r.bx = bx;
  r.dx = dx;
  platform::Int67(r);
  if (dxOut != nullptr) *dxOut = r.dx;
  return r.ah;
}

uint8_t* Window(int w) { return platform::EmsFrame() + w * kEmsWindowSize; }

// Every byte of the 16 KiB at p poisoned (true) or every byte addressable.
bool PagePoisoned(const uint8_t* p, bool poisoned) {
  for (uint32_t i = 0; i < kEmsWindowSize; ++i) {
    if (platform::AddressPoisoned(p + i) != poisoned) return false;
  }
  return true;
}
bool WindowPoisoned(int w, bool poisoned) { return PagePoisoned(Window(w), poisoned); }


TEST(EmsFramePoisonTest, OnlyWindowsThatShowAPageAreAddressable) {
  SKIP_WITHOUT_ADDRESS_SANITIZER();
  ASSERT_TRUE(platform::InstallEmsManager(4));
  for (int w = 0; w < platform::kEmsWindows; ++w) EXPECT_TRUE(WindowPoisoned(w, true)) << w;
  uint16_t h = 0;
  ASSERT_EQ(Call(platform::kEmsAllocatePages, 2, 0, 0, &h), platform::kEmsOk);
  ASSERT_EQ(Call(platform::kEmsMapPage, 0, h, 1), platform::kEmsOk);
  ASSERT_EQ(Call(platform::kEmsMapPage, 1, h, 3), platform::kEmsOk);
  EXPECT_TRUE(WindowPoisoned(0, true));
  EXPECT_TRUE(WindowPoisoned(1, false));
  EXPECT_TRUE(WindowPoisoned(2, true));
  EXPECT_TRUE(WindowPoisoned(3, false));
  // Unmapped (function 44h with logical page FFFFh).
  ASSERT_EQ(Call(platform::kEmsMapPage, platform::kEmsUnmapPage, h, 3), platform::kEmsOk);
  EXPECT_TRUE(WindowPoisoned(3, true));
  // The handle given back: the window that showed its page shows none.
  ASSERT_EQ(Call(platform::kEmsDeallocatePages, 0, h, 0), platform::kEmsOk);
  EXPECT_TRUE(WindowPoisoned(1, true));
  // The manager removed with a page still shown.
  ASSERT_EQ(Call(platform::kEmsAllocatePages, 1, 0, 0, &h), platform::kEmsOk);
  ASSERT_EQ(Call(platform::kEmsMapPage, 0, h, 2), platform::kEmsOk);
  EXPECT_TRUE(WindowPoisoned(2, false));
  platform::UninstallEmsManager();
  EXPECT_TRUE(WindowPoisoned(2, true));
}


// The manager with four pages, two of them allocated to the handle answered.
uint16_t InstallWithTwoPages() {
  EXPECT_TRUE(platform::InstallEmsManager(4));
  uint16_t h = 0;
  EXPECT_EQ(Call(platform::kEmsAllocatePages, 2, 0, 0, &h), platform::kEmsOk);
  return h;
}

// A window that shows its page by address is poisoned in the frame (its
// frame bytes are not the page's), and a page's fixed address is addressable
// only while a window shows the page by address.
TEST(EmsFramePoisonTest, APageShownByAddressIsAddressableOnlyThere) {
  SKIP_WITHOUT_ADDRESS_SANITIZER();
  const uint16_t h = InstallWithTwoPages();
  ASSERT_EQ(MapByAddress(h, 0, 1), platform::kEmsOk);
  uint8_t* page0 = ByAddress(1);
  EXPECT_TRUE(WindowPoisoned(1, true));
  EXPECT_TRUE(PagePoisoned(page0, false));
  ASSERT_EQ(MapByAddress(h, 1, 1), platform::kEmsOk);
  uint8_t* page1 = ByAddress(1);
  EXPECT_TRUE(PagePoisoned(page0, true));
  EXPECT_TRUE(PagePoisoned(page1, false));
  // Shown in the frame: the window is addressable, the fixed address not.
  ASSERT_NE(platform::EmsWindowPage(1, platform::EmsShowing::kInFrame), nullptr);
  EXPECT_TRUE(WindowPoisoned(1, false));
  EXPECT_TRUE(PagePoisoned(page1, true));
  // In the frame of one window and by address in another: both addressable.
  ASSERT_EQ(MapByAddress(h, 1, 2), platform::kEmsOk);
  EXPECT_TRUE(WindowPoisoned(1, false));
  EXPECT_TRUE(WindowPoisoned(2, false));
  EXPECT_TRUE(PagePoisoned(page1, false));
  // The handle given back.
  ASSERT_EQ(Call(platform::kEmsDeallocatePages, 0, h, 0), platform::kEmsOk);
  EXPECT_TRUE(WindowPoisoned(1, true));
  EXPECT_TRUE(WindowPoisoned(2, true));
  EXPECT_TRUE(PagePoisoned(page1, true));
  platform::UninstallEmsManager();
}

TEST(EmsFramePoisonDeathTest, AnAccessThroughAPageAddressAfterAnotherMapIsReported) {
  SKIP_WITHOUT_ADDRESS_SANITIZER();
  const uint16_t h = InstallWithTwoPages();
  ASSERT_EQ(MapByAddress(h, 0, 0), platform::kEmsOk);
  volatile uint8_t* stale = ByAddress(0);
  volatile uint8_t* frame = Window(0);
  stale[kEmsWindowSize - 1] = 1;  // while the page is shown, fine
  EXPECT_DEATH(static_cast<void>(frame[0]), "AddressSanitizer: use-after-poison");
  ASSERT_EQ(MapByAddress(h, 1, 0), platform::kEmsOk);
  EXPECT_DEATH(static_cast<void>(stale[0]), "AddressSanitizer: use-after-poison");
}

TEST(EmsFramePoisonDeathTest, AReadOfAWindowThatShowsNoPageIsReported) {
  SKIP_WITHOUT_ADDRESS_SANITIZER();
  ASSERT_TRUE(platform::InstallEmsManager(4));
  uint16_t h = 0;
  ASSERT_EQ(Call(platform::kEmsAllocatePages, 1, 0, 0, &h), platform::kEmsOk);
  ASSERT_EQ(Call(platform::kEmsMapPage, 0, h, 0), platform::kEmsOk);
  volatile uint8_t* shown = Window(0);
  volatile uint8_t* empty = Window(1);
  shown[kEmsWindowSize - 1] = 1;  // a window that shows a page is fine
  EXPECT_DEATH(static_cast<void>(empty[0]), "AddressSanitizer: use-after-poison");
  // Past the end of the shown window is the next window, which shows none.
  EXPECT_DEATH(static_cast<void>(shown[kEmsWindowSize]), "AddressSanitizer: use-after-poison");
}

}  // namespace
