// The signal rule: SIGINT, SIGTERM and SIGHUP end the process at once with
// 128 + the signal number, and no exit step runs.
#include "platform/signals.h"

#include "platform/exit_chain.h"
#include "tests/platform/scratch_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

using testing_support::PathExists;
using testing_support::ScratchDir;

ExitStep Saved = nullptr;
void MarkingStep() {
  ExitProc = Saved;
  testing_support::PutFile("STEP.RAN", "yes");
}

TEST(SignalsTest, EndingSignalsRunNoExitStep) {
  ScratchDir dir;
  struct Case {
    int signal;
    int exitCode;
  };
  const Case cases[] = {{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}};
  for (const Case& c : cases) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      InstallSignalRule();
      Saved = ExitProc;
      ExitProc = &MarkingStep;
      ::write(ready[1], "r", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char b;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(::kill(child, c.signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << c.signal;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << "signal " << c.signal;
    EXPECT_FALSE(PathExists("STEP.RAN")) << "signal " << c.signal;
  }
}

}  // namespace
}  // namespace platform
