// One export: both stores of a data directory, read-only, out to one
// output (SQLite, CSV or JSON Lines), every live record once in key 1
// order, the counts checked against the data files' live records.
//
// Exit codes:
//   0  exported; every live record of both data files is in the output
//   1  refused: a store is not sound (not closed properly, or damaged);
//      nothing was written. Run rekey first, or export with --force.
//   2  the export could not run: a bad argument, a database file missing
//      or unreadable or not a database of this kind, database file names
//      that differ only in case, an output file that exists already
//      (without --replace), a failed write
//   3  exported with --force, and records were listed: left out (not
//      readable, a key 1 taken, referenced by key 1 and in no row), taken
//      from outside the store's used slots, or exported not as key 1
//      references them
//   252  another program holds the data directory (rekey): nothing done
#pragma once

#include <cstdio>
#include <string>

#include "appdb/data_directory_lock.h"
#include "dbexport/table_writer.h"

namespace dbexport {

constexpr int kExitExported = 0;
constexpr int kExitNotSound = 1;
constexpr int kExitCannotRun = 2;
constexpr int kExitSkipped = 3;
constexpr int kExitDirectoryInUse = appdb::kExitDirectoryInUse;

struct ExportOptions {
  Format format = Format::kSqlite;
  std::string target;       // the SQLite file or the directory of CSV / JSON Lines files
  std::string dir = ".";    // the data directory
  std::string layoutPath;   // --layout FILE, empty when none
  bool replace = false;     // --replace
  bool force = false;       // --force
  bool progress = false;    // show progress on standard error
};

// Runs the export; the report goes to out, refusals and errors to err.
// Answers the exit code.
int RunExport(const ExportOptions& options, std::FILE* out, std::FILE* err);

}  // namespace dbexport
