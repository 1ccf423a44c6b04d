// dbexport: the customer and activity databases out to SQLite, CSV or JSON
// Lines, read-only. The exit code tells the outcome (export_run.h).
#include <cstdio>
#include <string>
#include <vector>

#include "dbexport/program.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return dbexport::RunProgram(args, stdout, stderr);
}
