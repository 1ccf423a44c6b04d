// rekey's backup directory, checked before anything is read or touched, and
// its backup (--backup DIR, appdb/backup.h), made after
// the operator's yes and before the run's first write.
#pragma once

#include <string>

#include "appdb/backup.h"

namespace rekey {

// The exit code of an output that cannot be made and of a failed backup
// (nothing touched).
constexpr int kExitOutputRefused = 2;

// Refuses, with one line on standard error and kExitOutputRefused, a
// --backup DIR that cannot take a backup (one that cannot be made at all is
// refused by the command line already: appdb/command_line.h) and --backup
// with --dry-run (which writes nothing). Returns when the backup can be
// made.
void RefuseUnusableOutputs();

// With --backup DIR: makes the backup of every database file. On success
// one line on standard error names DIR; on failure one line says why and
// the program ends with kExitOutputRefused, nothing in the data directory
// touched.
void MakeRequestedBackup();

// What the backup step did, for the run's summary; program-wide.
struct BackupStepState {
  bool asked = false;  // --backup was given and the step ran
  appdb::BackupOutcome outcome;
};
extern BackupStepState BackupStep;

// The summary's lines about the backup ("" when none was asked for), and
// its JSON field's value (null when none was asked for).
std::string BackupSummaryText();
std::string BackupSummaryJson();

}  // namespace rekey
