// dbimport: rows exported by dbexport (SQLite, CSV or JSON Lines) back into
// the customer and activity databases. The exit code tells the outcome
// (import_run.h).
#include "appdb/command_line.h"
#include "appdb/program_start.h"
#include "dbimport/program.h"
#include "platform/exit_chain.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  platform::OpenMissingStandardStreams();
  appdb::TakeCommandLine(argc, argv, dbimport::ImportProgramDescription());
  appdb::StartProgramParts();
  platform::Halt(dbimport::RunImportProgram());
}
