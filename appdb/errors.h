// Error recording of the application layer (the unit VoErrors): the packed
// error value, the last recorded error and its detail text, the fatal
// report, and FatalStop, through which every orderly stop goes.
//
// PackedError, 32 bits:
//   byte 0 (lowest)  unit     number of the reporting unit (8: the schema)
//   byte 1           routine  number of the routine within the unit
//   byte 2           detail   fatal: the exit code; else the place in the routine
//   byte 3 (highest) kind     0 fatal; 1 fatal, clearing the screen first;
//                             2..255 the message number of a recorded error
// Printed, the value is read as signed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace appdb {

using PackedError = uint32_t;

constexpr uint8_t kKindFatal = 0;
constexpr uint8_t kKindFatalClear = 1;
constexpr size_t kMaxErrorDetail = 255;

constexpr PackedError PackError(uint8_t unit, uint8_t routine, uint8_t detail,
                                uint8_t kind) {
  return static_cast<PackedError>(unit) | (static_cast<PackedError>(routine) << 8) |
         (static_cast<PackedError>(detail) << 16) | (static_cast<PackedError>(kind) << 24);
}
static_assert(PackError(8, 4, 0, 194) == 0xC2000408u);
constexpr uint8_t ErrorKind(PackedError e) { return static_cast<uint8_t>(e >> 24); }
// The packed value as printed: signed decimal.
std::string SignedDecimal(PackedError e);

// Program-wide state of VoErrors.
struct VoErrorsState {
  PackedError PriorError = 0;  // the last recorded error
  std::string ErrorDetail;     // its detail text, at most 255 characters
};
extern VoErrorsState VoErrors;

// Kind 2..255: records the error (replacing the previous one) and returns
// it; nothing is printed. Kind 0 or 1: prints the fatal report (after the
// prior error, if any) and ends through FatalStop (detail).
PackedError ReportError(uint8_t unit, uint8_t routine, uint8_t detail, uint8_t kind);
// The fatal block: a rule, "Fatal Error: " and the four numbers in
// decimal, a rule, an empty line.
void WriteFatalBlock(uint8_t unit, uint8_t routine, uint8_t detail, uint8_t kind);
// ErrorDetail := text, cut to 255 characters.
void SetErrorDetail(std::string_view text);
PackedError PriorError();
// Runs DatabaseShutDown, then ends the program with exitCode (the exit
// chain runs as at every end).
[[noreturn]] void FatalStop(uint16_t exitCode);

}  // namespace appdb
