// The exit-time step ExitFileReset: at every program end it resets the
// engine status pair and, when armed, clears one byte of a small file
// (within its first 50 bytes), then hands over to the exit step that was
// there before it. None of our programs arms it, so at their end it only
// resets the status pair; it stays because every program of the suite
// carries this step on its exit chain, and its settings (and the byte
// clearing they select) are the application's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace appdb {

// Settings, program-wide; the defaults leave the step unarmed.
extern bool ResetArmed;
extern std::string ResetFileName;     // at most 64 characters
extern uint16_t ResetBytePosition;    // 1..50, counted from 1

constexpr uint16_t kResetBlockSize = 50;
constexpr int kResetOpenTries = 11;
constexpr uint8_t kResetOpenMode = 0x12;  // read/write, exclusive sharing

// Program start: joins the exit chain, remembering the step before.
void JoinExitFileReset();
// The exit step itself.
void ExitFileReset();
// Reads the first size bytes of name, sets byte number position (from 1)
// to 0 and writes them back. Results only in EngineOk / EngineError:
// 10304 no heap for the buffer, 10305 the file did not open in 11 tries,
// 9500 + the I/O error number of the read (9600: the file is shorter than
// size) or of the close, the bare I/O error number of the positioning or
// the write (101: disk full). A position outside 1..size clears nothing and
// writes nothing.
void ClearFileByte(std::string_view name, uint16_t size, uint16_t position);

}  // namespace appdb
