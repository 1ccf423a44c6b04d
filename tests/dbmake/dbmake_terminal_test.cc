// The build program on a pseudo-terminal: keys typed before the question do
// not answer it, and the key pressed at "Press any key to end" is taken by
// the program (also when typed before the line was shown), so that nothing
// of it reaches the shell that runs next.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/dbmake/program_runner.h"
#include "tests/support/terminal.h"

namespace {

using dbmake_test::ProgramTest;
using test_support::ReadUntil;

// dbmake on a pseudo-terminal of its own (both sides closed at the end).
struct Terminal {
  int master = -1;
  int slave = -1;
  pid_t pid = -1;
  bool Start(const std::string& dir) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    pid = test_support::StartOnTerminal(dbmake_test::kDbmakePath, master, slave, dir);
    return pid > 0;
  }
  ~Terminal() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

TEST_F(ProgramTest, TypedAheadKeysDoNotAnswerAndTheClosingKeyIsTaken) {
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
  ASSERT_TRUE(test_support::WaitForKeyMode(slave));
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

  // The terminal was left in canonical mode with echo, and the "k" is not
  // waiting in its input queue.
  EXPECT_EQ(test_support::PendingInput(slave), "");
  close(slave);
  close(master);
}

// A key typed while the build runs, before "Press any key to end" is shown,
// ends the program as well, and is taken too.
TEST_F(ProgramTest, AClosingKeyTypedEarlyIsTakenToo) {
  PutShippedMessageFile();
  Terminal t;
  ASSERT_TRUE(t.Start(dir_));
  std::string seen;
  ASSERT_TRUE(ReadUntil(t.master, seen, "(Y/N):")) << seen;
  // The answer and the closing key at once, the key without a line end.
  ASSERT_EQ(write(t.master, "y\nk", 3), 3);
  ASSERT_TRUE(ReadUntil(t.master, seen, "activity databases.\r\nDatabase files built...\r\n"))
      << seen;
  int status = 0;
  ASSERT_EQ(waitpid(t.pid, &status, 0), t.pid);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test_support::PendingInput(t.slave), "");
}

}  // namespace

namespace {

using dbmake_test::ProgramTest;
using test_support::ReadUntil;

const std::string kEnter = "\x1b[?1049h";
const std::string kLeave = "\x1b[?1049l";
const std::string kClear = "\x1b[H\x1b[2J";
const std::string kNotices =
    "Copyright (c) 2026 the Corvane maintainers.\r\n"
    "Creates the empty customer and activity databases.\r\n";

// On a terminal the program's screen is the alternate one: entered where the
// screen was saved, left where it is restored, so the operator's earlier
// screen comes back. A failed build, which does not restore the screen,
// still leaves the alternate screen at the program's end and shows the
// failure again on the operator's screen.
TEST_F(ProgramTest, OnATerminalTheAlternateScreenKeepsTheOperatorsScreen) {
  PutShippedMessageFile();
  struct Case {
    bool databaseThere;
    std::string answer;
    int exitCode;
  };
  const Case cases[] = {
      {false, "y\n", 0},
      {true, "y\n", 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exitCode);
    for (const char* name : {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"}) {
      std::remove(Path(name).c_str());
    }
    if (c.databaseThere) PutText("CUSTDB._DA", "taken");
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const pid_t pid = test_support::StartOnTerminal(dbmake_test::kDbmakePath, master, slave, dir_);
    ASSERT_GT(pid, 0);
    std::string seen;
    ASSERT_TRUE(ReadUntil(master, seen, "(Y/N):")) << seen;
    ASSERT_EQ(write(master, c.answer.data(), c.answer.size()),
              static_cast<ssize_t>(c.answer.size()));
    if (c.exitCode == 0) {
      ASSERT_TRUE(ReadUntil(master, seen, "Press any key to end")) << seen;
      ASSERT_TRUE(test_support::WaitForKeyMode(slave));
      ASSERT_EQ(write(master, "k", 1), 1);
    }
    ASSERT_TRUE(ReadUntil(master, seen, kLeave)) << seen;
    const std::string failure = "Error occured build database files\r\n\r\n";
    if (c.exitCode == 0) {
      // (The notice lines come in the banner too.)
      ASSERT_TRUE(ReadUntil(master, seen, kLeave + kNotices + "Database files built...\r\n"))
          << seen;
    } else {
      // The failure lines once on the program's screen, once after it.
      const size_t from = seen.find(failure);
      ASSERT_NE(from, std::string::npos) << seen;
      const std::string shown = seen.substr(from, seen.find(kLeave) - from);
      ASSERT_TRUE(ReadUntil(master, seen, kLeave + shown)) << seen;
      EXPECT_TRUE(seen.ends_with(kLeave + shown)) << seen;
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    EXPECT_TRUE(seen.starts_with(kEnter + kClear + kClear + "Corvane Database Build\r\n"))
        << seen;
    if (c.exitCode == 0) {
      // The result line again, below the operator's own screen.
      EXPECT_TRUE(seen.ends_with("Press any key to end" + kClear + kLeave + kNotices +
                                 "Database files built...\r\n"))
          << seen;
    }
    close(slave);
    close(master);
  }
}

}  // namespace
