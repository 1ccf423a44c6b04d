// dbmake: creates the empty customer and activity databases. Reads no
// arguments; the outcome is the exit code.
#include "appdb/program_start.h"
#include "dbmake/build_program.h"
#include "platform/exit_chain.h"

int main() {
  appdb::StartProgramParts();
  platform::Halt(dbmake::RunBuildProgram());
}
