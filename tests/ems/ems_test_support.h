// Shared helpers of the EMS tests: a fresh temporary working directory, a
// child process whose standard output and exit code are captured, and an
// error hook that records the heap's error codes instead of ending, and
// maps by address.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace ems_test {

// Makes a fresh temporary directory, enters it, and leaves it again.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  test_support::TempDir dir_;
};

using test_support::ChildResult;
// Exit code of a child whose body returned without ending the program.
constexpr int kBodyReturned = 99;
// Runs body in a forked child with standard output captured. A body that
// returns ends the child with kBodyReturned.
inline ChildResult RunInChild(const std::function<void()>& body) {
  return test_support::RunInChild(body, kBodyReturned);
}

// Error hook that records each code and lets the program continue.
extern std::vector<int> RecordedErrors;
bool RecordError(int code);

// Installs the manager with `managerPages` pages, starts the heap's unit and
// the heap (leaving `leave` pages free), with RecordError as the error hook.
void StartHeap(uint16_t managerPages, uint16_t leave = 0);

// Function 44h of handle `handle`'s page `logical` in window `window`, the
// window then showing its page by address; answers the status.
uint8_t MapByAddress(uint16_t handle, uint16_t logical, uint8_t window);
// Where window w's page is once shown by address (nil: none shown).
uint8_t* ByAddress(int w);

// The program's own use of the frame: a handle of four pages shown in the
// four windows, each window's first byte marked. Check() tells whether the
// frame still shows exactly that.
struct CallerMapping {
  int16_t handle = -1;
  void Install();
  ::testing::AssertionResult Check() const;
};

}  // namespace ems_test
