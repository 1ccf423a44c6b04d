// The build program on a pseudo-terminal: keys typed before the question do
// not answer it, and the key pressed at "Press any key to end" is left in
// the terminal's input queue for whatever runs next.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/dbmake/program_runner.h"
#include "tests/support/terminal.h"

namespace {

using dbmake_test::ProgramTest;
using test_support::ReadUntil;

TEST_F(ProgramTest, TypedAheadKeysDoNotAnswerAndTheLastKeyStaysUnread) {
  PutShippedMessageFile();
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);

  // Typed before the program even started: a whole "yes" line.
  ASSERT_EQ(write(master, "y\n", 2), 2);

  const pid_t pid = test_support::StartOnTerminal(dbmake_test::kDbmakePath, master, slave, dir_);
  ASSERT_GT(pid, 0);

  std::string seen;
  ASSERT_TRUE(ReadUntil(master, seen, "(Y/N):")) << seen;
  ASSERT_EQ(write(master, "n\n", 2), 2);
  ASSERT_TRUE(ReadUntil(master, seen, "Press any key to end")) << seen;
  ASSERT_EQ(write(master, "k", 1), 1);
  ASSERT_TRUE(ReadUntil(master, seen, "activity databases.")) << seen;

  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The typed-ahead "y" line did not answer: the build was skipped, no
  // database file was made and no answer was refused.
  EXPECT_NE(seen.find("Build database files skipped....."), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Begin building"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Respond with"), std::string::npos) << seen;
  EXPECT_EQ(Names(), std::vector<std::string>{"cvmsg.err"});

  // The terminal was left in canonical mode with echo, and the "k" is still
  // waiting in its input queue.
  termios mode{};
  ASSERT_EQ(tcgetattr(slave, &mode), 0);
  EXPECT_NE(mode.c_lflag & ICANON, 0u);
  EXPECT_NE(mode.c_lflag & ECHO, 0u);
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
  char key[8] = {};
  const ssize_t n = read(slave, key, sizeof key);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(key[0], 'k');
  close(slave);
  close(master);
}

}  // namespace
