// The signal rule: SIGINT, SIGTERM and SIGHUP end the process at once with
// 128 + the signal number, no exit step runs, and a terminal the console had
// in a changed mode is put back.
#include "platform/signals.h"

#include "platform/console.h"
#include "platform/exit_chain.h"
#include "tests/platform/scratch_dir.h"
#include "tests/support/fresh_state_test.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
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

using SignalsTest = test_support::FreshStateTest;

TEST_F(SignalsTest, EndingSignalsRunNoExitStep) {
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

// A child waits for a key on a pseudo terminal (the console has it in
// non-canonical mode without echo) and is ended by a signal: the terminal is
// in its first mode again.
TEST_F(SignalsTest, AnEndingSignalPutsTheTerminalModeBack) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (const int signal : signals) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct termios initial;
    ASSERT_EQ(::tcgetattr(slave, &initial), 0);
    ASSERT_NE(initial.c_lflag & ICANON, 0u);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(slave, 0);
      InstallSignalRule();
      WaitForKey();  // no key is ever typed
      ::_exit(0);
    }
    // Wait until the child has the terminal in its changed mode.
    struct termios now;
    for (;;) {
      ASSERT_EQ(::tcgetattr(slave, &now), 0);
      if ((now.c_lflag & ICANON) == 0) break;
      ::usleep(1000);
    }
    EXPECT_EQ(now.c_lflag & ECHO, 0u);
    ASSERT_EQ(::kill(child, signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << "signal " << signal;
    ASSERT_EQ(::tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_lflag, initial.c_lflag) << "signal " << signal;
    EXPECT_EQ(now.c_cc[VMIN], initial.c_cc[VMIN]) << "signal " << signal;
    EXPECT_EQ(now.c_cc[VTIME], initial.c_cc[VTIME]) << "signal " << signal;
    ::close(slave);
    ::close(master);
  }
}

}  // namespace
}  // namespace platform
