// The dbexport program: its command line, --help and --version, and the
// export it runs (export_run.h holds the exit codes).
//
//   dbexport --sqlite OUT.db | --csv DIR2 | --jsonl DIR2
//            [--layout FILE] [--replace] [--force] [DIRECTORY]
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace dbexport {

// Runs the program with its arguments (without the program's name).
int RunProgram(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace dbexport
