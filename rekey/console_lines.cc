// The fix program's lines on the console (see console_lines.h).
#include "rekey/console_lines.h"

#include "platform/console.h"
#include "rekey/rekey_state.h"

namespace rekey {

bool ProgressLineOpen = false;

void state_parts::ResetConsoleLines() { ProgressLineOpen = false; }

void WriteProgressMark(std::string_view mark) {
  platform::Write(mark);
  ProgressLineOpen = true;
}

void WriteFixLine(std::string_view text) {
  ProgressLineOpen = false;
  platform::WriteLine(text);
}

}  // namespace rekey
