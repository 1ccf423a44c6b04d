// Standard error: the lines the programs write there, and one status line
// redrawn in place while standard error is a terminal (a rebuild's
// progress). The status line sits after whatever the cursor follows, is cut
// to the room left on that row (so that it never wraps or scrolls), and is
// erased before anything else is written to standard output or standard
// error; nothing of it reaches a pipe or a file.
//
//   draw    ESC [ K  <text>  ESC [ <length of text> D
//           (clear to the end of the row, the text, the cursor back to where
//           it was)
//   erase   ESC [ K
//
// The cursor's column is followed from what the program itself writes to the
// terminal: standard output when it is the same terminal, and standard
// error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Standard error is a terminal (decided once per run; ResetStatusLine
// decides again).
bool StatusLineAvailable();
// Draws text as the status line (nothing when standard error is no
// terminal, or the row has too little room left).
void ShowStatusLine(std::string_view text);
// The characters a status line drawn now could show (0: none).
size_t StatusLineRoom();
// Erases the status line if one is shown.
void ClearStatusLine();
bool StatusLineShown();

// Writes text to standard error after erasing the status line; a failed
// write is ignored (standard error is the last place to report to).
void WriteErrorText(std::string_view text);

// The console tells what it wrote to standard output.
void NoteStandardOutput(std::string_view text);

// What a progress line shows of time: a monotonic clock in microseconds
// (for redraw gaps and rates), and a duration as "m:ss" or "h:mm:ss",
// rounded to the second (the time left).
int64_t MonotonicMicros();
std::string DurationText(double seconds);

// Forgets what was decided and followed (tests).
void ResetStatusLine();

}  // namespace platform
