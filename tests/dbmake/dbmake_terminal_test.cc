// The build program on a pseudo-terminal: keys typed before the question do
// not answer it, and the key pressed at "Press any key to end" is left in
// the terminal's input queue for whatever runs next.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/dbmake/program_runner.h"

namespace {

using dbmake_test::ProgramTest;

// Reads the master side until `marker` appeared in everything read so far.
// The poll limit only keeps a broken program from hanging the test.
bool ReadUntil(int master, std::string& seen, const std::string& marker) {
  constexpr int kSafetyLimitMs = 20000;
  while (seen.find(marker) == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, kSafetyLimitMs) <= 0) return false;
    char chunk[512];
    const ssize_t n = read(master, chunk, sizeof chunk);
    if (n <= 0) return false;
    seen.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

TEST_F(ProgramTest, TypedAheadKeysDoNotAnswerAndTheLastKeyStaysUnread) {
  PutShippedMessageFile();
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);

  // Typed before the program even started: a whole "yes" line.
  ASSERT_EQ(write(master, "y\n", 2), 2);

  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    if (slave > STDERR_FILENO) close(slave);
    if (chdir(dir_.c_str()) != 0) _exit(126);
    execl(dbmake_test::kDbmakePath, "dbmake", static_cast<char*>(nullptr));
    _exit(127);
  }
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
