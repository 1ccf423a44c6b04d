// The console: line output on standard output, clear screen, one answer
// line, the keyboard (key waiting, flush, wait for a key without reading it)
// on a terminal or a pipe, and the code page 437 upper-case rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

void Write(std::string_view text);       // no line end
void WriteLine(std::string_view text = {});  // text, then "\n"
// Text, then "\n", on standard error (unbuffered; a failure is ignored).
void WriteErrorLine(std::string_view text);
// ESC [ H ESC [ 2 J when standard output is a terminal, else nothing.
void ClearScreen();
// Reads one line (without its end). At the end of input the answer is "n".
std::string ReadAnswerLine();
// A key is waiting (terminal: poll in non-canonical mode; pipe: false).
bool KeyWaiting();
// Reads and discards one waiting key (terminal only).
void ReadKey();
// Empties the keyboard buffer: tcflush on a terminal, nothing on a pipe.
void FlushKeyboard();
// Waits until a key is available without reading it (terminal: restores
// the mode with TCSANOW; pipe: returns when input is readable or at its end).
void WaitForKey();
// Code page 437 upper case of one byte, and of a whole string.
uint8_t UpCase(uint8_t c);
std::string UpCaseString(std::string_view s);

// Standard output failures end the program with the runtime error report
// (101), unless KeepRunningWhenOutputFails was called.
void FlushOutput();
constexpr int kConsoleWriteError = 101;

// From now on a failed write to standard output is remembered (OutputLost)
// and the program goes on without console output.
void KeepRunningWhenOutputFails();
bool OutputLost();
// Forgets pending output, a failure and the mode above (tests).
void ResetConsoleOutput();

}  // namespace platform
