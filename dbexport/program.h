// The dbexport program: its command line, --help and --version, and the
// export it runs (export_run.h holds the exit codes).
//
//   dbexport --sqlite OUT.db [options] [DIR]
//   dbexport --csv DIR2 [options] [DIR]
//   dbexport --jsonl DIR2 [options] [DIR]
//   options: --layout FILE, --replace, --force
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace dbexport {

constexpr const char* kVersion = "1.0";

// Runs the program with its arguments (without the program's name).
int RunProgram(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace dbexport
