// The base of every test fixture: each test starts from the program-wide
// state of a fresh process (ResetProgramState) in the directory the test
// program was in, and leaves neither state nor another current directory
// behind, so that the tests of one program also pass one after another in
// one process. A test that ends the process on purpose (the exit chain, a
// runtime error) does so in a child (RunInChild) or as a death test.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test_support {

class FreshStateTest : public ::testing::Test {
 protected:
  // Resets the program-wide state; notes the current directory.
  FreshStateTest();
  // Back in that directory; resets the program-wide state again (after the
  // fixture's own members are gone), so that nothing the test opened,
  // installed or joined outlives it.
  ~FreshStateTest() override;

 private:
  std::string directory_;
};

// The same for a parameterised test.
template <typename Param>
class FreshStateTestWithParam : public FreshStateTest,
                                public ::testing::WithParamInterface<Param> {};

}  // namespace test_support
