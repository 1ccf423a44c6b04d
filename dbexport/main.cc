// dbexport: the customer and activity databases out to SQLite, CSV or JSON
// Lines, read-only. The exit code tells the outcome (export_run.h); SIGINT,
// SIGTERM and SIGHUP end it as they end any program, its temporary files
// removed (temporary_files.h).
#include <cstdio>
#include <string>
#include <vector>

#include "appdb/command_line.h"
#include "dbexport/program.h"
#include "dbexport/temporary_files.h"

int main(int argc, char** argv) {
  // A signal removes the temporary files and ends the program by itself.
  dbexport::StopOnSignals();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int code = dbexport::RunProgram(args, stdout, stderr);
  return appdb::EndWithOutput(stdout, stderr, "dbexport", code);
}
