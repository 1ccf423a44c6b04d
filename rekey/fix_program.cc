// The main flow of rekey (see fix_program.h).
#include "rekey/fix_program.h"

#include <string>
#include <vector>

#include "appdb/command_line.h"
#include "appdb/data_directory_lock.h"
#include "appdb/name_case_check.h"
#include "appdb/rebuild_files.h"
#include "appdb/schema.h"
#include "appdb/startup.h"
#include "engine/store_format.h"
#include "platform/console.h"
#include "platform/quiet_keyboard.h"
#include "platform/signals.h"
#include "platform/status_line.h"
#include "rekey/backup_step.h"
#include "rekey/command_line.h"
#include "rekey/dry_run.h"
#include "rekey/fix_logs.h"
#include "rekey/console_lines.h"
#include "rekey/fix_settings.h"
#include "rekey/fix_steps.h"
#include "rekey/input_check.h"
#include "rekey/interruption.h"
#include "rekey/progress_display.h"
#include "rekey/run_summary.h"
#include "rekey/summary_exit_step.h"
#include "rekey/unfinished_store.h"

namespace rekey {
namespace {

void Line(std::string_view text = {}) { WriteFixLine(text); }

// Our own line after a step whose rebuild failed; it starts on a line of
// its own.
void ReportStepFailure(std::string_view store, const StepResult& result) {
  if (result.ok) return;
  if (ProgressLineOpen) Line();
  Line("Rebuild of " + std::string(store) + " failed, error : " +
       std::to_string(result.error));
}

// Every file the two rebuilds and the fix logs create, rename or delete (a
// dry run only reads them).
void RefuseNamesDifferingInCase(bool written) {
  std::vector<appdb::NeededName> names;
  for (std::string_view store : {appdb::kCustomerStoreName, appdb::kActivityStoreName}) {
    appdb::AddStoreNames(
        store,
        {engine::kDataExtension, engine::kIndexExtension, engine::kJournalExtension,
         appdb::kAsideExtension, appdb::kReportExtension},
        written, &names);
  }
  for (std::string_view log : {kCustomerLogName, kActivityLogName}) {
    names.push_back(appdb::NeededName{std::string(log), written});
  }
  appdb::RefuseNamesDifferingInCase(kProgramName, names);
}

}  // namespace

void FlushKeyboard() { platform::FlushKeyboard(); }

bool ConfirmRebuild() {
  for (std::string_view line :
       {"**** W A R N I N G ****", "", "This process may take a little while to complete",
        "And once the process starts YOU MUST NOT ABORT it.", "", "Have you ?", "",
        "   1 - Made Back-up copies of CV database files", "",
        "   2 - Verified there is enough FREE DISK SPACE", "",
        "If you have not do not continue.", ""}) {
    Line(line);
  }
  platform::Write("Do you want to continue (Y/N) ?");
  std::string answer;
  if (appdb::OptionGiven(kYesOption)) {
    // Answered on the command line; shown as a typed answer would be.
    answer = "Y";
    Line(answer);
  } else {
    answer = platform::ReadAnswerLine();
  }
  Line();
  const uint8_t first = answer.empty() ? 0 : static_cast<uint8_t>(answer[0]);
  if (platform::UpCase(first) != 'Y') return false;
  if (DataFixMode) Line("Will verify data integrity.....");
  return true;
}

void ChooseDataFixMode() {
  if (appdb::OptionGiven(kDataFixOption)) DataFixMode = true;
  if (appdb::OptionGiven(kNoDataFixOption)) DataFixMode = false;
}

namespace {

void ShowBanner() {
  platform::ClearScreen();
  Line(std::string(kTitle) + std::string(kVersion));
  Line();
  Line(kNoticeLine1);
  Line(kNoticeLine2);
  Line();
  Line();
  Line();
}

// After the operator's yes: the backup (before the run's first write), the
// engine's start-up, and the rebuilds' conditions: a console that fails
// from here on does not cut them short, typed keys neither echo nor stay,
// the end brings the summary, and signals are held.
void StartRebuilds() {
  MakeRequestedBackup();
  appdb::RunFailureExitCode = kExitFixStop;
  appdb::DatabaseStartUp(&appdb::EmsPoolRequest, &appdb::HeapToUse, appdb::VarRecordSize);
  JoinRebuildExitStep();
  platform::KeepRunningWhenOutputFails();
  platform::BeginQuietKeyboard();
  StartProgressDisplay();
  StartRunSummary();
  HoldSignalsForTheRun();
}

// The customer and activity steps; true when both rebuilds, and the
// customer store's last commit, succeeded.
bool RunFixSteps() {
  Line();
  Line("Processing customers.....");
  BeginStoreSummary(appdb::kCustomerStoreName, kCustomerLogName, &CustomerRejects);
  const StepResult customers = FixCustomers();
  EndStoreSummary(customers.ok, customers.error);
  ReportStepFailure("CUSTDB", customers);

  Line();
  Line("Processing customer activities.....");
  BeginStoreSummary(appdb::kActivityStoreName, kActivityLogName, &ActivityRejects);
  StepResult customerClose;
  const StepResult activities = FixActivities(&customerClose);
  EndStoreSummary(activities.ok, activities.error);
  ReportStepFailure("ACTDB", activities);
  // The customer store's last commit, at the end of the activity step.
  if (!customerClose.ok) {
    FailStoreSummary(appdb::kCustomerStoreName, customerClose.error,
                     "the commit of its files at the end of the run failed");
    ReportStepFailure("CUSTDB", customerClose);
  }
  return customers.ok && activities.ok && customerClose.ok;
}

// The closing lines, the shutdown and the end of the rebuilds' conditions;
// answers the exit code.
int EndRebuilds(bool rebuilt) {
  if (rebuilt) {
    Line();
    Line("Customers and Activities rebuilt.");
  }
  if (DataFixMode) {
    Line("Logged ERROR Records.");
    Line();
    Line("Customer records not convert:" + std::to_string(CustomerRejects));
    Line("Activity records not convert:" + std::to_string(ActivityRejects));
  }
  appdb::DatabaseShutDown();
  // A signal that came after the last record ends the run now; from here
  // on one ends it at once.
  EndRunIfInterrupted();
  platform::HoldSignals(false);
  EndRunIfInterrupted();
  StopProgressDisplay();
  platform::EndQuietKeyboard();
  const int code = rebuilt ? kExitDone : kExitFixStop;
  if (code == kExitDone && platform::OutputLost()) {
    // The runtime's report of the failed console write, after the run.
    platform::WriteErrorText("Runtime error " + std::to_string(platform::kConsoleWriteError) +
                             "\n");
    return platform::kConsoleWriteError;
  }
  return code;
}

}  // namespace

int RunFixProgram() {
  ChooseDataFixMode();
  const bool dryRun = appdb::OptionGiven(kDryRunOption);
  appdb::LockDataDirectory(kProgramName, dryRun ? platform::DirectoryLock::Mode::kShared
                                                : platform::DirectoryLock::Mode::kExclusive);
  RefuseNamesDifferingInCase(!dryRun);
  RefuseUnusableOutputs();
  const std::vector<std::string> inputNotes = RefuseUnrecognisedInput();
  // A dry run asks nothing and changes nothing (dry_run.h); it is refused as
  // a run would be, and tells what a run would resume.
  if (dryRun) {
    for (const std::string& note : inputNotes) platform::WriteErrorText(note + "\n");
    return RunDryRun();
  }
  // From here on every end writes the summary file, when one was asked for
  // (a refusal above touches nothing).
  JoinRunSummary(appdb::OptionValue(kSummaryOption));
  ShowBanner();
  // Before the question: the rebuilds this run resumes, the files --force
  // lets through.
  for (const std::string& note : inputNotes) platform::WriteErrorText(note + "\n");
  FlushKeyboard();
  if (!ConfirmRebuild()) {
    Line(kAbortLine);
    return kExitDone;
  }
  StartRebuilds();
  const bool rebuilt = RunFixSteps();
  return EndRebuilds(rebuilt);
}

}  // namespace rekey
