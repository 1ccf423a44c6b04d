// The exit chain: steps run in the reverse order of joining, each puts the
// step it saved back, Halt ends with its code after the chain, and the
// runtime error report.
#include "platform/exit_chain.h"

#include "platform/console.h"
#include "tests/support/fresh_state_test.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

std::string Trace;
ExitStep SavedByA = nullptr;
ExitStep SavedByB = nullptr;
ExitStep SavedByC = nullptr;

void Say(const char* text) { ::write(2, text, std::char_traits<char>::length(text)); }

void StepA() {
  ExitProc = SavedByA;
  Trace += "A";
  Say("A");
}
void StepB() {
  ExitProc = SavedByB;
  Trace += "B";
  Say("B");
}
void StepC() {
  ExitProc = SavedByC;
  Trace += "C" + std::to_string(ExitCode);
  Say(("C" + std::to_string(ExitCode)).c_str());
}

void JoinAll() {
  SavedByA = ExitProc;
  ExitProc = &StepA;
  SavedByB = ExitProc;
  ExitProc = &StepB;
  SavedByC = ExitProc;
  ExitProc = &StepC;
}

using ExitChainTest = test_support::FreshStateTest;

TEST_F(ExitChainTest, StepsRunInTheReverseOrderOfJoining) {
  JoinAll();
  ExitCode = 0;
  RunExitChain();
  EXPECT_EQ(Trace, "C0BA");
  EXPECT_EQ(ExitProc, nullptr);
  RunExitChain();  // the chain is empty now
  EXPECT_EQ(Trace, "C0BA");
}

using ExitChainDeathTest = test_support::FreshStateTest;

TEST_F(ExitChainDeathTest, HaltRunsTheChainAndEndsWithItsCode) {
  EXPECT_EXIT(
      {
        JoinAll();
        Write("partial line");  // reaches standard output before the end
        Halt(7);
      },
      testing::ExitedWithCode(7), "^C7BA$");
}

// A step that ends the program itself: the steps after it still run.
ExitStep SavedByHalting = nullptr;
void HaltingStep() {
  ExitProc = SavedByHalting;
  Say("H");
  Halt(9);
}

TEST_F(ExitChainDeathTest, AHaltInsideAStepRunsTheRestOfTheChain) {
  EXPECT_EXIT(
      {
        JoinAll();
        SavedByHalting = ExitProc;
        ExitProc = &HaltingStep;
        Halt(3);
      },
      testing::ExitedWithCode(9), "^HC9BA$");
}

TEST_F(ExitChainDeathTest, RuntimeErrorReportsAndRunsTheChain) {
  EXPECT_EXIT(
      {
        JoinAll();
        RuntimeError(101);
      },
      testing::ExitedWithCode(101), "^Runtime error 101\nC101BA$");
}

}  // namespace
}  // namespace platform
