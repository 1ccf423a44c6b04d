// The base of every test fixture (see fresh_state_test.h).
#include "tests/support/fresh_state_test.h"

#include <unistd.h>

#include <climits>

#include "tests/support/program_state.h"

namespace test_support {

namespace {

// Brackets each test: the constructor notes the directory before it resets the state, and the
// destructor goes back there before the second reset.
std::string CurrentDirectory() {
  char path[PATH_MAX];
  return ::getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string();
}

}  // namespace

FreshStateTest::FreshStateTest() : directory_(CurrentDirectory()) {
  ResetProgramState();
}

FreshStateTest::~FreshStateTest() {
  // chdir runs only when the directory changed; its failure is reported as a test failure, and the
  // reset still follows.
  if (CurrentDirectory() != directory_ && ::chdir(directory_.c_str()) != 0) {
    ADD_FAILURE() << "the test left the directory " << CurrentDirectory()
                  << " and " << directory_ << " cannot be entered again";
  }
  ResetProgramState();
}

}  // namespace test_support
