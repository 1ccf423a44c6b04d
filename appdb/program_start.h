// The common start of both programs' parts, in their order: the emulated
// EMS manager (the machine's), the console platform, the EMS heap marked not
// present, the engine's unit start (platform-call table, critical-error
// trap, exit step), the variable-record layer without a section buffer, and
// ExitFileReset joining the exit chain.
#pragma once

#include <cstdint>

namespace appdb {

// EMS pages free on the machine the programs run on.
constexpr uint16_t kMachineEmsPages = 2048;

void StartProgramParts();

}  // namespace appdb
