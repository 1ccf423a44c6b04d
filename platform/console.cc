// The console: output on standard output (each Write or WriteLine is passed
// to the OS at once, so no partial line waits in a buffer when the program
// reads or waits), the answer line read byte by byte from standard input,
// and the keyboard on a terminal or a pipe.
//
// Runtime errors of the console: a failed write to standard output ends the
// program with runtime error 101 (disk write error), a failed read of
// standard input with 100 (disk read error). Once a program has asked to
// keep running (a rebuild that must not be cut short), a failed write is
// remembered instead: nothing more is written, and the program decides how
// it ends. A status line on standard error is erased before each write.
#include "platform/console.h"

#include "platform/exit_chain.h"
#include "platform/signals.h"
#include "platform/status_line.h"

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace platform {

namespace {

constexpr int kConsoleReadError = 100;
constexpr size_t kMaxAnswer = 255;
constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";

// The console's program-wide state: output not yet passed to the OS,
// whether standard output has already failed (nothing more is written then),
// and whether a failure is only remembered.
std::string Pending;
bool OutputFailed = false;
bool KeepRunning = false;

// Standard input in non-canonical mode without echo while alive (on a
// terminal only); the mode is put back with TCSANOW, so keys stay queued.
class KeyboardMode {
 public:
  KeyboardMode() {
    if (!::isatty(0) || ::tcgetattr(0, &saved_) != 0) return;
    struct termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    RememberTerminalMode(true);
    if (::tcsetattr(0, TCSANOW, &raw) != 0) {
      RememberTerminalMode(false);
      return;
    }
    active_ = true;
  }
  ~KeyboardMode() {
    if (!active_) return;
    ::tcsetattr(0, TCSANOW, &saved_);
    RememberTerminalMode(false);
  }
  KeyboardMode(const KeyboardMode&) = delete;
  KeyboardMode& operator=(const KeyboardMode&) = delete;

 private:
  struct termios saved_ = {};
  bool active_ = false;
};

// poll on standard input, retried on EINTR; answers the events seen.
short PollInput(int timeoutMs) {
  struct pollfd p = {0, POLLIN, 0};
  for (;;) {
    const int rc = ::poll(&p, 1, timeoutMs);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return POLLERR;
    if (rc == 0) return 0;
    return p.revents;
  }
}

}  // namespace

void FlushOutput() {
  if (OutputFailed) {
    Pending.clear();
    return;
  }
  if (Pending.empty()) return;
  ClearStatusLine();
  size_t written = 0;
  while (written < Pending.size()) {
    const ssize_t n = ::write(1, Pending.data() + written, Pending.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      OutputFailed = true;
      Pending.clear();
      if (KeepRunning) return;
      RuntimeError(kConsoleWriteError);
    }
    written += static_cast<size_t>(n);
  }
  NoteStandardOutput(Pending);
  Pending.clear();
}

void KeepRunningWhenOutputFails() { KeepRunning = true; }

bool OutputLost() { return OutputFailed; }

void ResetConsoleOutput() {
  Pending.clear();
  OutputFailed = false;
  KeepRunning = false;
}

void Write(std::string_view text) {
  Pending.append(text);
  FlushOutput();
}

void WriteLine(std::string_view text) {
  Pending.append(text);
  Pending.push_back('\n');
  FlushOutput();
}

void WriteErrorLine(std::string_view text) {
  FlushOutput();
  WriteErrorText(std::string(text) + "\n");
}

void ClearScreen() {
  if (::isatty(1)) Write(kClearScreen);
}

std::string ReadAnswerLine() {
  FlushOutput();
  std::string line;
  bool readAny = false;
  for (;;) {
    char c;
    const ssize_t n = ::read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EBADF) RuntimeError(kConsoleReadError);
    if (n <= 0) break;  // end of input (or no standard input at all)
    readAny = true;
    if (c == '\n') break;
    if (c == '\r') continue;
    if (line.size() < kMaxAnswer) line.push_back(c);
  }
  if (!readAny) return "n";
  return line;
}

bool KeyWaiting() {
  FlushOutput();
  if (!::isatty(0)) return false;
  KeyboardMode mode;
  return (PollInput(0) & POLLIN) != 0;
}

void ReadKey() {
  FlushOutput();
  if (!::isatty(0)) return;
  KeyboardMode mode;
  if ((PollInput(0) & POLLIN) == 0) return;
  char c;
  while (::read(0, &c, 1) < 0 && errno == EINTR) {
  }
}

void FlushKeyboard() {
  if (::isatty(0)) ::tcflush(0, TCIFLUSH);
}

void WaitForKey() {
  FlushOutput();
  // Without a keyboard: return once input is readable or at its end.
  std::optional<KeyboardMode> mode;
  if (::isatty(0)) mode.emplace();
  while ((PollInput(-1) & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) {
  }
}

}  // namespace platform
