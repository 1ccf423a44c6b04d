// Shared helpers of the EMS tests (see ems_test_support.h).
#include "tests/ems/ems_test_support.h"

#include <filesystem>

#include "ems/ems_driver.h"
#include "ems/ems_heap.h"
#include "platform/ems_manager.h"

namespace ems_test {

// Sets up a heap whose error codes collect in RecordedErrors, and checks that a caller's own use
// of the frame survives. StartHeap comes first, since it installs the manager that the mapping
// helpers need. CallerMapping::Install then fills and marks the four windows, and Check compares
// them later.
std::vector<int> RecordedErrors;

bool RecordError(int code) {
  RecordedErrors.push_back(code);
  return false;
}

void TempDirTest::SetUp() {
  ASSERT_TRUE(dir_.MakeAndEnter((std::filesystem::temp_directory_path() / "emsXXXXXX").string()));
}

void TempDirTest::TearDown() { dir_.Leave(); }

void StartHeap(uint16_t managerPages, uint16_t leave) {
  ASSERT_TRUE(platform::InstallEmsManager(managerPages));
  ems::EMSHeapUnitStart();
  // Set before EMSHeapStart, so that codes raised during the heap's start are recorded too.
  ems::ErrorHookProc = RecordError;
  RecordedErrors.clear();
  ems::EMSHeapStart(leave);
}

namespace {
constexpr uint8_t kCallerMark = 0xC0;
}

uint8_t MapByAddress(uint16_t handle, uint16_t logical, uint8_t window) {
  platform::EmsRegisters r;
  r.ah = platform::kEmsMapPage;
  r.al = window;
  r.bx = logical;
  r.dx = handle;
  return platform::Int67(r, platform::EmsShowing::kByAddress);
}

uint8_t* ByAddress(int w) { return platform::EmsWindowPage(w, platform::EmsShowing::kByAddress); }

void CallerMapping::Install() {
  handle = ems::EmsAllocate(4);
  // A failed assertion returns from Install only; the calling test goes on.
  ASSERT_NE(handle, ems::kNoEmsHandle);
  for (uint8_t w = 0; w < 4; ++w) {
    ASSERT_TRUE(ems::EmsMap(handle, w, w));
    // The mark differs per window, 0xC0 to 0xC3, so exchanged pages are noticed.
    platform::EmsFrame()[w * platform::kEmsWindowSize] = kCallerMark + w;
  }
}

::testing::AssertionResult CallerMapping::Check() const {
  auto shown = platform::EmsCurrentMapping();
  for (int w = 0; w < 4; ++w) {
    if (shown[w] != platform::EmsWindowMapping{handle, w}) {
      return ::testing::AssertionFailure()
             << "window " << w << " shows handle " << shown[w].handle << " page "
             << shown[w].logicalPage;
    }
    // A correct mapping doesn't prove the contents intact; only each window's first byte is
    // compared.
    if (platform::EmsFrame()[w * platform::kEmsWindowSize] != kCallerMark + w) {
      return ::testing::AssertionFailure() << "window " << w << " lost its bytes";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace ems_test
