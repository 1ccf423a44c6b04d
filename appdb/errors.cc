// Error recording of the application layer (VoErrors): ReportError in its
// recording and fatal forms, the detail text and FatalStop.
#include "appdb/errors.h"

#include <string>

#include "appdb/messages.h"
#include "appdb/startup.h"
#include "platform/console.h"
#include "platform/exit_chain.h"

namespace appdb {

// Keeps the last recorded error and carries out fatal stops. ReportError either stores the packed
// value and returns, or prints the report and leaves through FatalStop, which shuts the database
// down before halting.
VoErrorsState VoErrors;

namespace {

constexpr size_t kPriorRuleWidth = 30;
constexpr size_t kFatalRuleWidth = 32;

}  // namespace

std::string SignedDecimal(PackedError e) {
  // The cast makes kinds from 128 up print as negative: 0xC2000408 gives -1040186360.
  return std::to_string(static_cast<int32_t>(e));
}

void WriteFatalBlock(uint8_t unit, uint8_t routine, uint8_t detail, uint8_t kind) {
  const std::string rule(kFatalRuleWidth, '_');
  platform::WriteLine(rule);
  platform::WriteLine("Fatal Error: " + std::to_string(unit) + " " + std::to_string(routine) +
                      " " + std::to_string(detail) + " " + std::to_string(kind));
  platform::WriteLine(rule);
  platform::WriteLine();
}

PackedError ReportError(uint8_t unit, uint8_t routine, uint8_t detail, uint8_t kind) {
  const PackedError packed = PackError(unit, routine, detail, kind);
  // Kinds 2 to 255 return here; past this block the function does not return.
  if (kind != kKindFatal && kind != kKindFatalClear) {
    VoErrors.PriorError = packed;
    return packed;
  }
  // Must precede all output, or the report itself would be wiped.
  if (kind == kKindFatalClear) platform::ClearScreen();
  // Zero means that nothing was recorded.
  if (VoErrors.PriorError != 0) {
    const std::string rule(kPriorRuleWidth, '_');
    platform::WriteLine(rule);
    platform::WriteLine("Prior error: " + SignedDecimal(VoErrors.PriorError));
    platform::WriteLine(rule);
  }
  WriteFatalBlock(unit, routine, detail, kind);
  platform::WriteLine(TitleLine(1));
  platform::WriteLine(TitleLine(2));
  FatalStop(detail);
}

void SetErrorDetail(std::string_view text) {
  // substr accepts shorter and empty texts.
  VoErrors.ErrorDetail.assign(text.substr(0, kMaxErrorDetail));
}

PackedError PriorError() { return VoErrors.PriorError; }

void FatalStop(uint16_t exitCode) {
  DatabaseShutDown();
  platform::Halt(exitCode);
}

}  // namespace appdb
