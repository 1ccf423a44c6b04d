// The dbimport program: its command line, --help and --version, and the
// import it runs (import_run.h holds the exit codes).
//
//   dbimport --sqlite IN.db | --csv DIR2 | --jsonl DIR2
//            [--customers-only | --activities-only] [--dropped] [--layout FILE]
//            [--skip-duplicates FILE] [--create] [--summary FILE] [DIRECTORY]
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace dbimport {

// Runs the program with its arguments (without the program's name): reads
// the command line, enters the data directory, starts the program's parts
// and runs the import.
int RunProgram(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace dbimport
