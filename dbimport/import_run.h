// One import: rows of the tables dbexport writes (SQLite, CSV or JSON
// Lines) back into CUSTDB and ACTDB of the data directory (the current
// directory), all or nothing: every row is read, converted and checked
// (encoding, unique keys against the store and within the input) before
// the first write, the stores must be sound and the directory is locked
// exclusively; the records are then added through the engine with every
// key, as the application adds them.
//
// Exit codes:
//   0  every row read was added
//   1  refused, nothing written: a store is not sound; run rekey first
//   2  the import could not run, nothing written: a bad argument, an input
//      or layout file missing or unreadable, a database missing (or, with
//      --create, one there already), not a database of this kind, a
//      backup (--backup DIR) that cannot be made
//   3  added, and rows whose unique key was taken were skipped as asked
//      (--skip-duplicates; they are listed in its report file)
//   4  refused, nothing written: rows that cannot be imported (listed)
//   5  a write failed part-way: the stores written are marked as not
//      closed; run rekey to repair them (no backup was made)
//   6  the same, and a backup was made before the first write: restore it
//      (copy its files over the data directory) or run rekey
//   251  the engine could not start (memory)
//   252  another program holds the data directory: nothing done
//   253  file names that differ only in case: nothing done
#pragma once

#include <cstdio>
#include <string>

#include "appdb/data_directory_lock.h"
#include "appdb/name_case_check.h"
#include "dbimport/row_source.h"

namespace dbimport {

constexpr int kExitImported = 0;
constexpr int kExitNotSound = 1;
constexpr int kExitCannotRun = 2;
constexpr int kExitSkipped = 3;
constexpr int kExitRowsRefused = 4;
constexpr int kExitWriteFailed = 5;
constexpr int kExitWriteFailedBackup = 6;
constexpr int kExitDirectoryInUse = appdb::kExitDirectoryInUse;
constexpr int kExitNamesDifferInCase = appdb::kExitNamesDifferInCase;

struct ImportOptions {
  InputFormat format = InputFormat::kSqlite;
  std::string source;         // the SQLite file or the directory of CSV / JSON Lines files
  std::string layoutPath;     // --layout FILE, empty when none
  bool customers = true;      // import the customers table (not --activities-only)
  bool activities = true;     // import the activities table (not --customers-only)
  bool dropped = false;       // --dropped: the tables dropped_customers, dropped_activities
  std::string skipReport;     // --skip-duplicates FILE, empty when not given
  bool create = false;        // --create
  std::string backupDir;      // --backup DIR, empty when not given
  std::string summaryPath;    // --summary FILE
  bool progress = false;      // show progress on standard error
};

// Runs the import in the current directory; the summary goes to out,
// refusals and errors to err. Answers the exit code.
int RunImport(const ImportOptions& options, std::FILE* out, std::FILE* err);

}  // namespace dbimport
