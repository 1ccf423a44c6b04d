// The status line on a terminal's standard error: drawn after the cursor's
// column and cut to the room left on its row, erased before the next output
// on standard output or standard error, and never drawn on a pipe; or, on a
// reserved last row, drawn there, left alone by the output, set anew when
// the terminal's size changes, and given back at the end and at the
// program's end.
#include "platform/status_line.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/exit_chain.h"
#include "tests/support/fresh_state_test.h"

namespace platform {
namespace {

// Runs body in a child whose standard output and error are one terminal 40
// columns wide and rows high (or, with onPipe, a pipe), and answers what it
// showed.
std::string ShownBy(const std::function<void()>& body, bool onPipe = false, int rows = 24) {
  int master = -1;
  int slave = -1;
  struct winsize size = {};
  size.ws_col = 40;
  size.ws_row = static_cast<unsigned short>(rows);
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const int reader = onPipe ? fds[0] : master;
  FlushOutput();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = onPipe ? fds[1] : slave;
    dup2(out, 1);
    dup2(out, 2);
    close(master);
    close(slave);
    close(fds[0]);
    close(fds[1]);
    ResetStatusLine();
    body();
    _exit(0);
  }
  close(slave);
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::string shown;
  for (;;) {
    pollfd p{reader, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) break;
    char chunk[512];
    const ssize_t n = read(reader, chunk, sizeof chunk);
    if (n <= 0) break;
    shown.append(chunk, static_cast<size_t>(n));
  }
  close(master);
  close(fds[0]);
  return shown;
}

using StatusLineTest = test_support::FreshStateTest;

TEST_F(StatusLineTest, DrawnAfterTheCursorAndErasedBeforeTheNextLine) {
  const std::string shown = ShownBy([] {
    ShowStatusLine("first");
    Write("abc");
    ShowStatusLine("second");
    WriteLine();
    ShowStatusLine("a long line that does not fit in the forty columns");
    WriteErrorText("error\n");
  });
  EXPECT_EQ(shown,
            "\x1b[Kfirst\x1b[5D\x1b[K"         // at column 0, erased before "abc"
            "abc\x1b[K second\x1b[7D\x1b[K"    // after "abc", with a blank
            "\r\n"
            "\x1b[Ka long line that does not fit in the fo\x1b[39D\x1b[K"  // 39 of 40
            "error\r\n");
}

TEST_F(StatusLineTest, NotDrawnWhereTheRowHasNoRoomOrOnAPipe) {
  const std::string full = ShownBy([] {
    Write(std::string(40, '.'));  // the cursor waits at the row's end
    ShowStatusLine("progress");
    Write(std::string(30, '.'));  // 9 columns left: too few
    ShowStatusLine("progress");
  });
  EXPECT_EQ(full, std::string(70, '.'));
  const std::string piped = ShownBy(
      [] {
        ShowStatusLine("progress");
        WriteLine("line");
      },
      true);
  EXPECT_EQ(piped, "line\n");
}

TEST_F(StatusLineTest, OnAReservedLastRowTheOutputLeavesItAlone) {
  const std::string shown = ShownBy([] {
    Write("ab");
    EXPECT_TRUE(BeginStatusRow());
    ShowStatusLine("first");
    WriteLine("cd");
    ShowStatusLine("a long line that does not fit in the forty columns");
    // The terminal grows: the region is set anew before the next draw.
    struct winsize size = {};
    size.ws_col = 40;
    size.ws_row = 30;
    ioctl(2, TIOCSWINSZ, &size);
    raise(SIGWINCH);
    ShowStatusLine("second");
    EndStatusRow();
    ShowStatusLine("after");
    EndStatusRow();  // nothing more
  });
  EXPECT_EQ(shown,
            "ab"
            "\r\n\x1b[A\x1b[3G"                // room below, back to column 3
            "\x1b" "7\x1b[1;23r\x1b" "8"       // the region above row 24
            "\x1b" "7\x1b[24;1H\x1b[2Kfirst\x1b" "8"
            "cd\r\n"                            // not erased
            "\x1b" "7\x1b[24;1H\x1b[2Ka long line that does not fit in the fo\x1b" "8"
            "\x1b" "7\x1b[1;29r\x1b" "8"       // 30 rows now
            "\x1b" "7\x1b[30;1H\x1b[2Ksecond\x1b" "8" +
                std::string(kEndStatusRow) +
                "\x1b[Kafter\x1b[5D");  // after the end: after the cursor again
}

TEST_F(StatusLineTest, TheProgramsEndGivesTheRowBackAndASmallTerminalGetsNone) {
  const std::string ended = ShownBy([] {
    EXPECT_TRUE(BeginStatusRow());
    ShowStatusLine("working");
    Halt(3);  // the exit chain
  });
  EXPECT_TRUE(ended.ends_with("working\x1b" "8" + std::string(kEndStatusRow))) << ended;
  const std::string small = ShownBy([] { EXPECT_FALSE(BeginStatusRow()); }, false, kLeastRows - 1);
  EXPECT_EQ(small, "");
  const std::string piped = ShownBy([] { EXPECT_FALSE(BeginStatusRow()); }, true);
  EXPECT_EQ(piped, "");
}

}  // namespace
}  // namespace platform
