// The page frame under the address sanitizer: a window that shows no page
// is poisoned, so that a read through a stale mapping is reported; mapping a
// page makes its window addressable, and unmapping it, giving its handle
// back or removing the manager poisons the window again. Skipped in a build
// without the address sanitizer.
#include <gtest/gtest.h>

#include "platform/ems_manager.h"
#include "platform/poison.h"
#include "tests/support/fresh_state_test.h"

namespace {

using platform::EmsRegisters;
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

// Every byte of window w poisoned (true) or every byte addressable (false).
bool WindowPoisoned(int w, bool poisoned) {
  for (uint32_t i = 0; i < kEmsWindowSize; ++i) {
    if (platform::AddressPoisoned(Window(w) + i) != poisoned) return false;
  }
  return true;
}

using EmsFramePoisonTest = test_support::FreshStateTest;

TEST_F(EmsFramePoisonTest, OnlyWindowsThatShowAPageAreAddressable) {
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

using EmsFramePoisonDeathTest = test_support::FreshStateTest;

TEST_F(EmsFramePoisonDeathTest, AReadOfAWindowThatShowsNoPageIsReported) {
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
