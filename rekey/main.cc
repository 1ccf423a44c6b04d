// rekey: repairs the customer and activity databases after damage. Arguments:
// --help, --version, --yes, --summary FILE, --backup DIR, --dry-run,
// --force, --data-fix, --no-data-fix and a data directory (command_line.h);
// the exit code tells the outcome (fix_program.h).
#include "appdb/command_line.h"
#include "appdb/program_start.h"
#include "platform/exit_chain.h"
#include "platform/standard_streams.h"
#include "rekey/command_line.h"
#include "rekey/fix_program.h"

int main(int argc, char** argv) {
  platform::OpenMissingStandardStreams();
  appdb::TakeCommandLine(argc, argv, rekey::FixProgramDescription());
  appdb::StartProgramParts();
  platform::Halt(rekey::RunFixProgram());
}
