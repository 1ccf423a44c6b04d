// The built rekey on a pseudo-terminal: keys typed before the question is
// printed do not answer it, because the program empties the keyboard before
// it asks. The whole transcript is compared as the terminal shows it (line
// ends as CR LF, the clear-screen sequence first); the terminal does not
// echo, so that the transcript does not depend on when the typed-ahead keys
// reach the terminal's line discipline. Standard error shares the terminal;
// what the program shows there (progress and summary) is set apart.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
