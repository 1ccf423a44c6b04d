// The common start order of both programs' parts.
#include "appdb/program_start.h"

#include "appdb/exit_file_reset.h"
#include "engine/guards.h"
#include "ems/ems_heap.h"
#include "platform/ems_manager.h"
#include "platform/signals.h"
#include "varrec/section_buffer.h"

namespace appdb {

void StartProgramParts() {
  // The machine: an expanded memory manager with 2048 free pages. A host
  // that refuses the memory simply runs without EMS.
  platform::InstallEmsManager(kMachineEmsPages);
  // The runtime and the console platform.
  platform::InstallSignalRule();
  ems::EMSHeapUnitStart();
  engine::EngineUnitStart();
  varrec::VarRecUnitStart();
  appdb::JoinExitFileReset();
  // The emulated heap already answers "no block" for a request it cannot
  // meet instead of ending the program.
}

}  // namespace appdb
