// The console on pipes and on a pseudo terminal: output, the answer line
// read byte by byte ("n" at the end of input), the keyboard tests that
// never consume input, and the terminal mode always put back.
#include "platform/console.h"

#include "platform/signals.h"
#include "tests/support/fresh_state_test.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

// Replaces one standard descriptor for the lifetime of the guard.
class Redirect {
 public:
  Redirect(int target, int replacement) : target_(target), saved_(::dup(target)) {
    ::dup2(replacement, target);
  }
  ~Redirect() {
    ::dup2(saved_, target_);
    ::close(saved_);
  }

 private:
  int target_;
  int saved_;
};

// Standard input from a pipe holding bytes (and closed when atEnd).
class PipedInput {
 public:
  explicit PipedInput(const std::string& bytes, bool atEnd = true) {
    EXPECT_EQ(::pipe(fds_), 0);
    EXPECT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (atEnd) {
      ::close(fds_[1]);
      fds_[1] = -1;
    }
    redirect_ = new Redirect(0, fds_[0]);
    ::close(fds_[0]);
  }
  ~PipedInput() {
    delete redirect_;
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  // What is still unread on standard input (reads it to the end).
  static std::string Rest() {
    std::string rest;
    char b[256];
    ssize_t n;
    while ((n = ::read(0, b, sizeof b)) > 0) rest.append(b, static_cast<size_t>(n));
    return rest;
  }

 private:
  int fds_[2] = {-1, -1};
  Redirect* redirect_ = nullptr;
};

// Standard output into a pipe; Take answers what was written.
class CapturedOutput {
 public:
  CapturedOutput() {
    EXPECT_EQ(::pipe(fds_), 0);
    redirect_ = new Redirect(1, fds_[1]);
    ::close(fds_[1]);
  }
  ~CapturedOutput() {
    delete redirect_;
    ::close(fds_[0]);
  }
  std::string Take() {
    delete redirect_;  // closes the last write end
    redirect_ = nullptr;
    std::string out;
    char b[256];
    ssize_t n;
    while ((n = ::read(fds_[0], b, sizeof b)) > 0) out.append(b, static_cast<size_t>(n));
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
  Redirect* redirect_ = nullptr;
};

using ConsoleTest = test_support::FreshStateTest;

TEST_F(ConsoleTest, OutputReachesStandardOutputAsWritten) {
  CapturedOutput out;
  Write("Processing customers");
  Write(".....");
  WriteLine();
  WriteLine("Customers and Activities rebuilt.");
  ClearScreen();  // not a terminal: nothing
  EXPECT_EQ(out.Take(), "Processing customers.....\nCustomers and Activities rebuilt.\n");
}

TEST_F(ConsoleTest, AnswerLinesAreReadByteByByte) {
  struct Case {
    std::string input;
    std::string answer;
    std::string rest;  // what stays in the input
  };
  const Case cases[] = {
      {"Y\r\nrest", "Y", "rest"},
      {"yes\nno\n", "yes", "no\n"},
      {"\n", "", ""},
      {"\r\n\n", "", "\n"},
      {"N", "N", ""},   // the last line without its end
      {"", "n", ""},    // end of input
      {"a\rb\n", "ab", ""},
  };
  for (const Case& c : cases) {
    PipedInput in(c.input);
    EXPECT_EQ(ReadAnswerLine(), c.answer) << c.input;
    EXPECT_EQ(PipedInput::Rest(), c.rest) << c.input;
  }
}

TEST_F(ConsoleTest, EndOfInputAnswersNEveryTime) {
  PipedInput in("y\n");
  EXPECT_EQ(ReadAnswerLine(), "y");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadAnswerLine(), "n");
}

TEST_F(ConsoleTest, ALongAnswerKeeps255Characters) {
  PipedInput in(std::string(300, 'x') + "\nnext\n");
  EXPECT_EQ(ReadAnswerLine(), std::string(255, 'x'));
  EXPECT_EQ(ReadAnswerLine(), "next");
}

TEST_F(ConsoleTest, KeyboardOnAPipeConsumesNothing) {
  PipedInput in("Y\nmore");
  EXPECT_FALSE(KeyWaiting());
  FlushKeyboard();  // piped input holds the operator's answers
  ReadKey();
  WaitForKey();  // input is readable: returns at once
  EXPECT_EQ(ReadAnswerLine(), "Y");
  EXPECT_EQ(ReadAnswerLine(), "more");
}

TEST_F(ConsoleTest, WaitForKeyReturnsAtTheEndOfInput) {
  PipedInput in("");
  WaitForKey();
  EXPECT_EQ(ReadAnswerLine(), "n");
}

using ConsoleDeathTest = test_support::FreshStateTest;

TEST_F(ConsoleDeathTest, AFailedWriteIsARuntimeError) {
  EXPECT_EXIT(
      {
        InstallSignalRule();  // SIGPIPE ignored: the write fails instead
        int fds[2];
        if (::pipe(fds) != 0) ::_exit(1);
        ::close(fds[0]);
        ::dup2(fds[1], 1);
        WriteLine("lost");
        ::_exit(0);
      },
      testing::ExitedWithCode(101), "Runtime error 101");
}

// A pseudo terminal as standard input; the test types on its master side.
class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(::grantpt(master_), 0);
    EXPECT_EQ(::unlockpt(master_), 0);
    const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    redirect_ = new Redirect(0, slave);
    ::close(slave);
    EXPECT_EQ(::tcgetattr(0, &initial_), 0);
  }
  ~Terminal() {
    delete redirect_;
    ::close(master_);
  }
  void Type(const std::string& keys) {
    EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // The terminal is in the mode it started in.
  bool ModeUnchanged() const {
    struct termios now;
    if (::tcgetattr(0, &now) != 0) return false;
    return now.c_lflag == initial_.c_lflag && now.c_cc[VMIN] == initial_.c_cc[VMIN] &&
           now.c_cc[VTIME] == initial_.c_cc[VTIME];
  }

 private:
  int master_ = -1;
  Redirect* redirect_ = nullptr;
  struct termios initial_ = {};
};

TEST_F(ConsoleTest, OnATerminalWaitingForAKeyLeavesItQueued) {
  Terminal tty;
  EXPECT_FALSE(KeyWaiting());
  EXPECT_TRUE(tty.ModeUnchanged());
  tty.Type("k");  // a single key, no line end
  WaitForKey();
  EXPECT_TRUE(tty.ModeUnchanged());
  EXPECT_TRUE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting());  // still there
  ReadKey();
  EXPECT_FALSE(KeyWaiting());
  EXPECT_TRUE(tty.ModeUnchanged());
}

TEST_F(ConsoleTest, OnATerminalFlushKeyboardDropsTypedKeys) {
  Terminal tty;
  tty.Type("abc");
  WaitForKey();
  FlushKeyboard();
  EXPECT_FALSE(KeyWaiting());
  tty.Type("Y\n");
  EXPECT_EQ(ReadAnswerLine(), "Y");
  EXPECT_TRUE(tty.ModeUnchanged());
}

}  // namespace
}  // namespace platform
