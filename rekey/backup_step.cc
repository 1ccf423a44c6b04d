// rekey's outputs checked at the start, and its backup (see backup_step.h).
#include "rekey/backup_step.h"

#include "appdb/command_line.h"
#include "platform/console.h"
#include "platform/exit_chain.h"
#include "rekey/command_line.h"
#include "rekey/fix_program.h"
#include "rekey/rekey_state.h"
#include "rekey/summary_json.h"

namespace rekey {

// Turns the --backup option into a copy of the database files and into the summary's account of
// it. RefuseUnusableOutputs tests the option up front; MakeRequestedBackup, called later, makes
// the copy and records it in BackupStep. The two summary functions only read that state, so they
// report no backup until the copy step has run.
BackupStepState BackupStep;

void state_parts::ResetBackupStep() { BackupStep = BackupStepState{}; }

namespace {

// Callers rely on this never returning: the success line in MakeRequestedBackup follows its
// failure test with no return between them.
[[noreturn]] void Refuse(const std::string& why) {
  platform::WriteErrorLine(std::string(kProgramName) + ": " + why + "; nothing was touched");
  platform::Halt(kExitOutputRefused);
}

}  // namespace

void RefuseUnusableOutputs() {
  const std::string backup = appdb::OptionValue(kBackupOption);
  if (!backup.empty() && appdb::OptionGiven(kDryRunOption)) {
    Refuse(std::string(kBackupOption) + " cannot go with " + std::string(kDryRunOption) +
           ", which writes nothing");
  }
  // An empty value counts as no backup asked for, so the directory is examined only when one was
  // named.
  if (!backup.empty()) {
    const std::string why = appdb::BackupDirectoryRefusal(backup);
    if (!why.empty()) Refuse("no backup can be made: " + why);
  }
}

void MakeRequestedBackup() {
  const std::string backup = appdb::OptionValue(kBackupOption);
  if (backup.empty()) return;
  BackupStep.asked = true;
  // Stored before ok is tested, so a failed attempt is on record when Refuse halts the program.
  BackupStep.outcome = appdb::MakeBackup(backup, appdb::DatabaseFileNames());
  const appdb::BackupOutcome& o = BackupStep.outcome;
  if (!o.ok) Refuse("the backup into " + backup + " failed: " + o.why);
  platform::WriteErrorLine(std::string(kProgramName) + ": backup of " +
                           std::to_string(o.files.size()) + " files (" +
                           std::to_string(o.bytes) + " bytes) made and checked in " + backup);
}

std::string BackupSummaryText() {
  if (!BackupStep.asked) return "";
  const appdb::BackupOutcome& o = BackupStep.outcome;
  if (!o.ok) return "  Backup into " + o.directory + " FAILED: " + o.why + "\n";
  return "  Backup of the files as they were before the run: " + o.directory + "\n" +
         "           (" + std::to_string(o.files.size()) + " files, " + std::to_string(o.bytes) +
         " bytes; to go back, put its files in place of the database files)\n";
}

std::string BackupSummaryJson() {
  if (!BackupStep.asked) return "null";
  const appdb::BackupOutcome& o = BackupStep.outcome;
  std::string files = "[";
  for (size_t i = 0; i < o.files.size(); ++i) {
    // The separator goes before each name but the first: two files give ["A", "B"], none gives [].
    files += (i == 0 ? "" : ", ") + JsonQuoted(o.files[i]);
  }
  files += "]";
  return "{\"directory\": " + JsonQuoted(o.directory) + ", \"made\": " +
         (o.ok ? "true" : "false") + ", \"files\": " + files +
         ", \"bytes\": " + std::to_string(o.bytes) +
         ", \"error\": " + (o.ok ? "null" : JsonQuoted(o.why)) + "}";
}

}  // namespace rekey
