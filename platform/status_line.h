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
//
// A long run whose dialogue keeps writing (rekey's progress marks) reserves
// the terminal's last row instead (BeginStatusRow), as package managers do:
// the rows above it scroll as a region of their own, and the status line is
// drawn on the last row, where the dialogue never erases it:
//
//   reserve  \n ESC [ A [ESC [ <column> G]     make room below the cursor
//            ESC 7  ESC [ 1 ; <rows - 1> r  ESC 8   the scroll region
//   draw     ESC 7  ESC [ <rows> ; 1 H  ESC [ 2 K  <text>  ESC 8
//   end      ESC 7  ESC [ r  ESC [ 999 ; 1 H  ESC [ 2 K  ESC 8
//            (the whole screen scrolls again, the last row is emptied, the
//            cursor is where the dialogue left it)
//
// The end is written at EndStatusRow, at the program's end (its exit
// chain), and when a signal ends the program (signals.h). The text is cut to
// the terminal's width less one column. A change of the terminal's size
// sets the region anew at the next draw. Nothing of it reaches a pipe or a
// file; a terminal whose size is unknown, or smaller than kLeastRows rows,
// gets the status line after the cursor as above.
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
// Erases the status line if one is shown (nothing while the status row is
// reserved: the dialogue does not disturb it there).
void ClearStatusLine();
bool StatusLineShown();

// The end of a reserved status row (above).
inline constexpr std::string_view kEndStatusRow = "\x1b" "7\x1b[r\x1b[999;1H\x1b[2K\x1b" "8";
// Rows a terminal needs for a reserved status row.
constexpr int kLeastRows = 4;
// Reserves the last row (above); false when standard error is no terminal,
// or its size is unknown or too small (the status line then follows the
// cursor). Joins the exit chain once.
bool BeginStatusRow();
// Gives the last row back to the dialogue, emptied (nothing when none was
// reserved).
void EndStatusRow();
bool StatusRowReserved();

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

// The columns of the terminal on standard error; 0 when it is none or its
// size is unknown.
size_t TerminalColumns();

// Forgets what was decided and followed (tests).
void ResetStatusLine();

}  // namespace platform
