// The dbimport program: its command line (read by the programs' common
// start, appdb/command_line.h: --help, --version, the data directory, the
// paths made absolute and the outputs checked before anything is read) and
// the import it runs (import_run.h holds the exit codes).
//
//   dbimport --sqlite IN.db | --csv DIR2 | --jsonl DIR2
//            [--customers-only | --activities-only] [--dropped] [--layout FILE]
//            [--skip-duplicates FILE] [--create] [--backup DIR]
//            [--summary FILE] [DIRECTORY]
#pragma once

#include "appdb/command_line.h"

namespace dbimport {

const appdb::ProgramDescription& ImportProgramDescription();

// The import the command line (appdb::CommandLine) asks for, in the data
// directory (the current one); answers the exit code.
int RunImportProgram();

}  // namespace dbimport
