// The built rekey on a pseudo-terminal: keys typed before the question is
// printed do not answer it, because the program empties the keyboard before
// it asks. The whole transcript is compared as the terminal shows it (line
// ends as CR LF, the clear-screen sequence first); the terminal does not
// echo, so that the transcript does not depend on when the typed-ahead keys
// reach the terminal's line discipline. Standard error shares the terminal;
// what the program shows there (progress and summary) is set apart.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <string>
#include <vector>

#include "tests/rekey/rekey_fixture.h"
#include "tests/support/terminal.h"

namespace rekey_test {
namespace {

using TerminalTest = RekeyTest;

// Text as the terminal shows it: every "\n" output as CR LF.
std::string OnTerminal(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

TEST_F(TerminalTest, KeysTypedBeforeTheQuestionDoNotAnswerIt) {
  const std::string kClear = "\x1b[H\x1b[2J";
  struct Case {
    const char* typedAhead;
    const char* answer;
    std::string afterAnswer;  // what rekey prints after the answer line
    int exitCode;
    std::vector<std::string> files;  // the directory afterwards
  };
  const Case cases[] = {
      // A typed-ahead yes does not start the rebuild ...
      {"y\n", "n\n", "\nREKEY.EXE aborted...\n", 0, {"ACTDB._DA", "CUSTDB._DA"}},
      // ... and a typed-ahead no does not decline it.
      {"n\n", "y\n",
       BuiltVerifyLine() +
           "\n\nProcessing customers.....\n\nProcessing customer activities.....\n"
           "\nCustomers and Activities rebuilt.\n" + BuiltFixSummary(),
       0,
       {"ACTDB._DA", "ACTDB._IX", "CUSTDB._DA", "CUSTDB._IX", "actlog._fx", "custlog._fx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typedAhead);
    for (const char* name : {"CUSTDB._IX", "ACTDB._IX", "custlog._fx", "actlog._fx"}) {
      unlink(name);
    }
    DataHeader customers;
    WriteFileBytes("CUSTDB._DA", HeaderSlot(customers));
    WriteFileBytes("ACTDB._DA", ChainedFile().Build());

    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios mode{};
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
    // Typed before the program even started.
    const std::string ahead = c.typedAhead;
    ASSERT_EQ(write(master, ahead.data(), ahead.size()), static_cast<ssize_t>(ahead.size()));

    const pid_t pid = test_support::StartOnTerminal(kRekeyPath, master, slave);
    ASSERT_GT(pid, 0);
    close(slave);

    std::string seen;
    ASSERT_TRUE(test_support::ReadUntil(master, seen, "(Y/N) ?")) << seen;
    const std::string answer = c.answer;
    ASSERT_EQ(write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    const std::string last = OnTerminal(c.afterAnswer);
    // Up to the whole last line.
    const std::string lastLine = last.substr(last.rfind('\n', last.size() - 2) + 1);
    ASSERT_TRUE(test_support::ReadUntil(master, seen, lastLine)) << seen;

    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    close(master);

    // Standard error shares the terminal: the progress drawn and erased
    // there, and the summary after the run, are not part of the transcript.
    const std::string transcript = kClear + OnTerminal(DialogueHead()) + last;
    const std::string shown = test_support::WithoutStatusLines(seen);
    EXPECT_EQ(shown.substr(0, transcript.size()), transcript);
    const std::string after = shown.substr(std::min(shown.size(), transcript.size()));
    EXPECT_TRUE(after.empty() || after.starts_with("\r\nSummary of the rebuild:")) << after;
    EXPECT_EQ(DirectoryNames(), c.files);
  }
}

}  // namespace
}  // namespace rekey_test

namespace rekey_test {
namespace {

// A pseudo-terminal with its usual modes (echo on), both sides kept.
struct Terminal {
  int master = -1;
  int slave = -1;
  Terminal() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Terminal() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  void Type(const std::string& keys) const {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  bool EchoOn() const {
    termios mode{};
    EXPECT_EQ(tcgetattr(slave, &mode), 0);
    return (mode.c_lflag & ECHO) != 0;
  }
  // Bytes typed that nobody has read (waiting up to a second for typed keys
  // to reach the terminal's input queue when waitForSome).
  int Unread(bool waitForSome = false) const {
    int n = -1;
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(ioctl(slave, FIONREAD, &n), 0);
      if (n > 0 || !waitForSome) break;
      usleep(10000);
    }
    return n;
  }
};

std::string Shown(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

// Each status line drawn (ESC [ K text ESC [ n D) is followed by ESC [ K:
// erased or drawn anew before anything else reaches the terminal.
bool EveryStatusLineErased(const std::string& seen) {
  size_t at = 0;
  while ((at = seen.find("\x1b[K", at)) != std::string::npos) {
    const size_t esc = seen.find('\x1b', at + 3);
    if (esc == std::string::npos) return true;
    size_t end = esc + 2;
    while (end < seen.size() && isdigit(static_cast<unsigned char>(seen[end]))) ++end;
    if (end < seen.size() && seen[end] == 'D' && end > esc + 2) {
      if (seen.compare(end + 1, 3, "\x1b[K") != 0) return false;
      at = end + 1;
    } else {
      at += 3;
    }
  }
  return true;
}

bool WaitForFile(const std::string& name) {
  for (int i = 0; i < 2000; ++i) {
    if (FileThere(name)) return true;
    usleep(10000);
  }
  return false;
}

using ProgressTerminalTest = RekeyTest;

// The test driver on t, answered yes, held as the copy phase of rebuild
// `copy` begins (the file "held" is there); answers its process id.
pid_t StartHeldRun(const Terminal& t, const char* copy, std::string& seen, const std::string& dir) {
  const pid_t pid =
      test_support::StartOnTerminal(kDriverPath, {"--hold-in-copy", copy}, t.master, t.slave, dir);
  EXPECT_GT(pid, 0);
  if (pid <= 0) return pid;
  EXPECT_TRUE(test_support::ReadUntil(t.master, seen, "(Y/N) ?")) << seen;
  t.Type("y\n");
  EXPECT_TRUE(WaitForFile("held"));
  return pid;
}

constexpr const char* kEnd = "rekey ended with exit code ";

TEST_F(ProgressTerminalTest, ProgressIsDrawnAndErasedAndTheTranscriptStaysAsItWas) {
  std::vector<Bytes> customers = Customers(600);
  customers.push_back(customers[10]);
  WriteFileBytes("CUSTDB._DA", DataFile(DataHeader{}, customers));
  WriteFileBytes("ACTDB._DA", Activities(300, 600));
  const std::string steps = "\n\nProcessing customers.....\n......\nProcessing customer "
                            "activities.....\nooo\nCustomers and Activities rebuilt.\n";
  struct Case {
    std::vector<std::string> args;
    std::string typed;   // after the question
    std::string answer;  // shown after the question
  };
  const Case cases[] = {
      {{}, "y\n", "y\r\n"},          // the terminal echoes the typed answer
      {{"--yes"}, "", "Y\r\n"},      // the program shows the answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    for (const char* name : {"CUSTDB._IX", "ACTDB._IX", "CUSTDB._MS"}) unlink(name);
    Terminal t;
    const pid_t pid = test_support::StartOnTerminal(kRekeyPath, c.args, t.master, t.slave, dir());
    ASSERT_GT(pid, 0);
    std::string seen;
    ASSERT_TRUE(test_support::ReadUntil(t.master, seen, "(Y/N) ?")) << seen;
    if (!c.typed.empty()) t.Type(c.typed);
    ASSERT_TRUE(test_support::ReadUntil(t.master, seen, std::string(kEnd) + "0.\r\n")) << seen;
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_NE(seen.find("\x1b[KCUSTDB copying: "), std::string::npos) << seen;
    EXPECT_TRUE(EveryStatusLineErased(seen)) << seen;
    const std::string transcript = "\x1b[H\x1b[2J" + Shown(DialogueHead()) + c.answer +
                                   Shown(BuiltVerifyLine() + steps + BuiltFixSummary());
    const std::string shown = test_support::WithoutStatusLines(seen);
    EXPECT_EQ(shown.substr(0, transcript.size()), transcript);
    EXPECT_TRUE(shown.substr(transcript.size()).starts_with("\r\nSummary of the rebuild:\r\n"))
        << shown.substr(transcript.size());
    EXPECT_TRUE(t.EchoOn());
  }
}

TEST_F(ProgressTerminalTest, KeysTypedDuringTheRunAreNeitherEchoedNorKept) {
  WriteFileBytes("CUSTDB._DA", DataFile(DataHeader{}, Customers(30)));
  WriteFileBytes("ACTDB._DA", Activities(10, 30));
  Terminal t;
  std::string seen;
  // Held as the activities' copy begins, well after the last redraw.
  const pid_t pid = StartHeldRun(t, "2", seen, dir());
  ASSERT_GT(pid, 0);
  // The rebuild runs: echo is off, typed keys wait unseen.
  EXPECT_FALSE(t.EchoOn());
  t.Type("rm -rf typed\n");
  EXPECT_GT(t.Unread(true), 0);
  usleep(150000);
  WriteFileBytes("release", {});
  ASSERT_TRUE(test_support::ReadUntil(t.master, seen, std::string(kEnd) + "0.\r\n")) << seen;
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(seen.find("typed"), std::string::npos) << seen;
  // The activities' progress is drawn after the customers' line.
  EXPECT_NE(seen.find("\x1b[KCUSTDB copying: "), std::string::npos) << seen;
  EXPECT_NE(seen.find("\x1b[KACTDB copying: "), std::string::npos) << seen;
  EXPECT_TRUE(EveryStatusLineErased(seen)) << seen;
  // The first mode is back, and the keys typed meanwhile are gone.
  EXPECT_TRUE(t.EchoOn());
  EXPECT_EQ(t.Unread(), 0);
}

TEST_F(ProgressTerminalTest, ASignalDuringTheRunPutsTheTerminalBack) {
  WriteFileBytes("CUSTDB._DA", DataFile(DataHeader{}, Customers(30)));
  WriteFileBytes("ACTDB._DA", Activities(10, 30));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    unlink("held");
    Terminal t;
    std::string seen;
    const pid_t pid = StartHeldRun(t, "1", seen, dir());
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(t.EchoOn());
    t.Type("typed\n");
    EXPECT_GT(t.Unread(true), 0);
    ASSERT_EQ(kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_TRUE(t.EchoOn());
    EXPECT_EQ(t.Unread(), 0);
  }
}

}  // namespace
}  // namespace rekey_test
