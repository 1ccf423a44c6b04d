// Standard error and its status line (see status_line.h).
#include "platform/status_line.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/exit_chain.h"
#include "platform/signals.h"

namespace platform {

namespace {

constexpr int kDefaultWidth = 80;
// A status line shorter than this is not worth drawing.
constexpr size_t kLeastRoom = 16;
constexpr std::string_view kEraseToEnd = "\x1b[K";

// The status line's program-wide state.
struct StatusLineState {
  int available = -1;       // standard error is a terminal: -1 not yet decided
  int sharedOutput = -1;    // standard output is that same terminal
  size_t column = 0;        // the terminal cursor's column as far as we moved it
  bool shown = false;
  // The reserved last row: the terminal's rows and columns when it was
  // reserved (0: none reserved).
  int rows = 0;
  int columns = 0;
  bool joined = false;  // the exit step is in the chain
  ExitStep savedExitStep = nullptr;
  struct sigaction resizeBefore = {};
};
StatusLineState State;
// Set by SIGWINCH while the row is reserved.
volatile sig_atomic_t Resized = 0;

void OnResize(int) { Resized = 1; }

bool SameTerminal(int a, int b) {
  struct stat sa;
  struct stat sb;
  if (!::isatty(a) || !::isatty(b)) return false;
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return sa.st_rdev == sb.st_rdev;
}

bool OutputShared() {
  if (State.sharedOutput < 0) State.sharedOutput = SameTerminal(1, 2) ? 1 : 0;
  return State.sharedOutput == 1;
}

void Follow(std::string_view text) {
  for (const char c : text) {
    if (c == '\n' || c == '\r') {
      State.column = 0;
    } else if (c == '\x1b') {
      // Our escape sequences (clear screen, alternate screen) leave the
      // cursor at the start of a row; nothing else is followed.
      State.column = 0;
      return;
    } else {
      ++State.column;
    }
  }
}

void WriteAll(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(2, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

size_t TerminalWidth() {
  struct winsize size = {};
  if (::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultWidth;
}

}  // namespace

bool StatusLineAvailable() {
  if (State.available < 0) State.available = ::isatty(2) ? 1 : 0;
  return State.available == 1;
}

namespace {

// The room on the cursor's row, with the blank that separates the line from
// text before it; 0 when nothing is to be drawn.
size_t RowRoom(size_t* blank) {
  const size_t width = TerminalWidth();
  // A row filled to its last column: the cursor may wait there for the
  // wrap, so nothing is drawn until the next mark moves it on.
  if (State.column > 0 && State.column % width == 0) return 0;
  const size_t column = State.column % width;
  *blank = column > 0 ? 1 : 0;
  const size_t room = width - column - 1;  // the last column stays empty
  return room < kLeastRoom ? 0 : room;
}

}  // namespace

namespace {

// The terminal's size on standard error; false when unknown.
bool TerminalSize(int* rows, int* columns) {
  struct winsize size = {};
  if (::ioctl(2, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  *rows = size.ws_row;
  *columns = size.ws_col;
  return true;
}

// The scroll region over every row but the last.
void SetScrollRegion() {
  WriteAll("\x1b" "7\x1b[1;" + std::to_string(State.rows - 1) + "r\x1b" "8");
}

// After a change of size: the region anew, for the rows there are now (a
// terminal too small for it gets the whole screen back).
void FollowResize() {
  Resized = 0;
  int rows = 0;
  int columns = 0;
  if (!TerminalSize(&rows, &columns) || rows < kLeastRows) {
    WriteAll(kEndStatusRow);
    State.rows = 0;
    RememberStatusRow(false);
    return;
  }
  State.rows = rows;
  State.columns = columns;
  SetScrollRegion();
}

void StatusRowExitStep() {
  ExitProc = State.savedExitStep;
  State.joined = false;
  EndStatusRow();
}

}  // namespace

bool BeginStatusRow() {
  if (State.rows > 0) return true;
  if (!StatusLineAvailable()) return false;
  int rows = 0;
  int columns = 0;
  if (!TerminalSize(&rows, &columns) || rows < kLeastRows) return false;
  ClearStatusLine();
  State.rows = rows;
  State.columns = columns;
  // A row below the cursor (the screen scrolls when the cursor is on the
  // last row), the cursor back on its row and column, then the region.
  std::string room = "\n\x1b[A";
  if (State.column > 0) room += "\x1b[" + std::to_string(State.column % columns + 1) + "G";
  WriteAll(room);
  SetScrollRegion();
  RememberStatusRow(true);
  Resized = 0;
  struct sigaction resize = {};
  resize.sa_handler = &OnResize;
  resize.sa_flags = SA_RESTART;
  sigemptyset(&resize.sa_mask);
  ::sigaction(SIGWINCH, &resize, &State.resizeBefore);
  if (!State.joined) {
    State.savedExitStep = ExitProc;
    ExitProc = &StatusRowExitStep;
    State.joined = true;
  }
  return true;
}

void EndStatusRow() {
  if (State.rows == 0) return;
  ::sigaction(SIGWINCH, &State.resizeBefore, nullptr);
  State.rows = 0;
  State.shown = false;
  WriteAll(kEndStatusRow);
  RememberStatusRow(false);
}

bool StatusRowReserved() { return State.rows > 0; }

size_t TerminalColumns() {
  int rows = 0;
  int columns = 0;
  if (!::isatty(2) || !TerminalSize(&rows, &columns)) return 0;
  return static_cast<size_t>(columns);
}

namespace {

void DrawOnStatusRow(std::string_view text) {
  if (Resized) FollowResize();
  if (State.rows == 0) return;
  const size_t room = static_cast<size_t>(State.columns - 1);
  std::string draw = "\x1b" "7\x1b[" + std::to_string(State.rows) + ";1H\x1b[2K";
  draw.append(text.substr(0, room));
  draw += "\x1b" "8";
  WriteAll(draw);
  State.shown = true;
}

}  // namespace

size_t StatusLineRoom() {
  if (!StatusLineAvailable()) return 0;
  if (State.rows > 0) return static_cast<size_t>(State.columns - 1);
  size_t blank = 0;
  const size_t room = RowRoom(&blank);
  return room > blank ? room - blank : 0;
}

void ShowStatusLine(std::string_view text) {
  if (!StatusLineAvailable()) return;
  if (State.rows > 0) {
    DrawOnStatusRow(text);
    return;
  }
  size_t blank = 0;
  const size_t room = RowRoom(&blank);
  if (room == 0) {
    ClearStatusLine();
    return;
  }
  std::string line(blank, ' ');
  line.append(text);
  if (line.size() > room) line.resize(room);
  std::string draw(kEraseToEnd);
  draw += line;
  draw += "\x1b[" + std::to_string(line.size()) + "D";
  WriteAll(draw);
  State.shown = true;
}

void ClearStatusLine() {
  if (!State.shown || State.rows > 0) return;
  State.shown = false;
  WriteAll(kEraseToEnd);
}

bool StatusLineShown() { return State.shown; }

void WriteErrorText(std::string_view text) {
  ClearStatusLine();
  WriteAll(text);
  if (StatusLineAvailable()) Follow(text);
}

void NoteStandardOutput(std::string_view text) {
  if (StatusLineAvailable() && OutputShared()) Follow(text);
}

// The row given back (when a test left it reserved) and the exit step out
// of the chain, then everything as at program start.
void ResetStatusLine() {
  if (State.rows > 0) EndStatusRow();
  if (State.joined) ExitProc = State.savedExitStep;
  State = StatusLineState{};
  Resized = 0;
}

int64_t MonotonicMicros() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

std::string DurationText(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

}  // namespace platform
