// rekey: repairs the customer and activity databases after damage. Takes no
// arguments; the exit code tells the outcome (fix_program.h).
#include "appdb/program_start.h"
#include "platform/exit_chain.h"
#include "rekey/fix_program.h"

int main() {
  appdb::StartProgramParts();
  platform::Halt(rekey::RunFixProgram());
}
