// dbimport: rows exported by dbexport (SQLite, CSV or JSON Lines) back into
// the customer and activity databases. The exit code tells the outcome
// (import_run.h).
#include <cstdio>
#include <string>
#include <vector>

#include "dbimport/program.h"
#include "platform/exit_chain.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  platform::OpenMissingStandardStreams();
  platform::Halt(dbimport::RunProgram(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr));
}
