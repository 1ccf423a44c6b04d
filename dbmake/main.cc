// dbmake: creates the empty customer and activity databases. Arguments:
// --help, --version, --yes and a data directory (command_line.h); the
// outcome is the exit code.
#include "appdb/command_line.h"
#include "appdb/program_start.h"
#include "dbmake/build_program.h"
#include "dbmake/command_line.h"
#include "platform/exit_chain.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  platform::OpenMissingStandardStreams();
  appdb::TakeCommandLine(argc, argv, dbmake::BuildProgramDescription());
  appdb::StartProgramParts();
  platform::Halt(dbmake::RunBuildProgram());
}
