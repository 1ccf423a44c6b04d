// dbimport: rows exported by dbexport (SQLite, CSV or JSON Lines) back into
// the customer and activity databases. The exit code tells the outcome
// (import_run.h).
#include <cstdio>
#include <string>
#include <vector>

#include "appdb/command_line.h"
#include "dbimport/program.h"
#include "platform/exit_chain.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  platform::OpenMissingStandardStreams();
  const int code =
      dbimport::RunProgram(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
  platform::Halt(appdb::EndWithOutput(stdout, stderr, "dbimport", code));
}
