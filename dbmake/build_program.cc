// The build program's main flow and its question loop.
#include "dbmake/build_program.h"

#include <string>
#include <vector>

#include "appdb/command_line.h"
#include "appdb/data_directory_lock.h"
#include "appdb/errors.h"
#include "appdb/installed_files.h"
#include "appdb/name_case_check.h"
#include "appdb/messages.h"
#include "appdb/schema.h"
#include "appdb/startup.h"
#include "dbmake/command_line.h"
#include "engine/store_format.h"
#include "platform/alternate_screen.h"
#include "platform/console.h"

namespace dbmake {

namespace {

void PrintNoticeLines() {
  platform::WriteLine(kNoticeLine1);
  platform::WriteLine(kNoticeLine2);
}

// The files the build creates (a create replaces a store's data, index and
// journal files) and the message file it reads.
void RefuseNamesDifferingInCase() {
  std::vector<appdb::NeededName> names;
  for (std::string_view store : {appdb::kCustomerStoreName, appdb::kActivityStoreName}) {
    appdb::AddStoreNames(
        store, {engine::kDataExtension, engine::kIndexExtension, engine::kJournalExtension}, true,
        &names);
  }
  names.push_back(appdb::NeededName{
      std::string(kMessageFileBase) + std::string(appdb::kMessageFileExtension), false});
  appdb::RefuseNamesDifferingInCase(kProgramName, names);
}

// The failure's message lines. Both stores are looked at before anything
// is created: a store whose files exist is named with exactly those files
// (message 196), one line per store, and then nothing is built.
std::string ExistingStoresMessage() {
  std::string lines;
  const struct {
    std::string_view store;
    uint8_t place;
  } stores[] = {{appdb::kCustomerStoreName, appdb::kPlaceCustomerExists},
                {appdb::kActivityStoreName, appdb::kPlaceActivityExists}};
  for (const auto& s : stores) {
    const std::vector<std::string> files = appdb::ExistingDatabaseFiles(s.store);
    if (files.empty()) continue;
    std::string detail;
    for (const std::string& f : files) detail += (detail.empty() ? "" : ", ") + f;
    appdb::SetErrorDetail(detail);
    appdb::ReportError(appdb::kSchemaUnit, appdb::kCreateDatabasesRoutine, s.place,
                       appdb::kMsgStoreFilesExist);
    lines += appdb::FormatMessage(appdb::PriorError(), s.store) + "\n";
  }
  return lines;
}

// The message of a failed create, named for the store that failed (the
// place of the recorded error tells which).
std::string CreateFailureMessage() {
  const appdb::PackedError error = appdb::PriorError();
  const uint8_t place = static_cast<uint8_t>(error >> 16);
  const bool activity =
      place == appdb::kPlaceActivityExists || place == appdb::kPlaceActivityCreate;
  return appdb::FormatMessage(
             error, activity ? appdb::kActivityStoreName : appdb::kCustomerStoreName) +
         "\n";
}

// Waits for the closing key and takes it, with whatever else was typed
// (also before the line was shown), so that none of it reaches the shell.
void WaitForClosingKey() {
  platform::WaitForKey();
  platform::FlushKeyboard();
}

}  // namespace

void ScreenSetUp() {
  // No shadow buffer or blink switch on this host; the screen is saved by
  // entering the terminal's alternate screen.
  platform::EnterAlternateScreen();
  platform::ClearScreen();
}

void ScreenRestore() {
  platform::ClearScreen();
  platform::LeaveAlternateScreen();
}

bool AskYesNo(std::string_view prompt) {
  if (appdb::OptionGiven(kYesOption)) {
    // Answered on the command line; shown as a typed answer would be.
    platform::Write(prompt);
    platform::WriteLine("Y");
    return true;
  }
  for (;;) {
    platform::Write(prompt);
    const std::string line = platform::ReadAnswerLine();
    const char answer = line.empty() ? '\0' : line[0];
    if (answer == 'y' || answer == 'Y') return true;
    if (answer == 'n' || answer == 'N') return false;
    platform::WriteLine("Respond with a Y or N answer.....");
  }
}

int RunBuildProgram() {
  appdb::LockDataDirectory(kProgramName, platform::DirectoryLock::Mode::kExclusive);
  RefuseNamesDifferingInCase();
  ScreenSetUp();
  platform::ClearScreen();

  platform::WriteLine(kTitleLine);
  platform::WriteLine(std::string(kVersionLabel) + std::string(kVersion));
  platform::WriteLine();
  PrintNoticeLines();
  platform::WriteLine();

  // The message file of the data directory, else the installed one.
  appdb::Messages.installedDirectory = appdb::InstalledDataDirectory();
  appdb::Messages.programName = std::string(kProgramName);
  appdb::LoadMessages(kMessageFileBase);

  // Keys typed while the banner was shown do not answer the question.
  platform::FlushKeyboard();
  std::string result;  // the result line, shown again after the program's screen
  if (AskYesNo(kQuestion)) {
    appdb::RunFailureExitCode = kExitBuildFailed;
    appdb::DatabaseStartUp(&appdb::EmsPoolRequest, &appdb::HeapToUse,
                           appdb::VarRecordSize);
    platform::WriteLine("Begin building data base files");
    platform::WriteLine("Building customer data base " +
                        std::string(appdb::kCustomerStoreName));
    std::string message = ExistingStoresMessage();
    if (message.empty() &&
        !appdb::CreateDatabases(appdb::kCustomerStoreName, appdb::kActivityStoreName)) {
      message = CreateFailureMessage();
    }
    if (!message.empty()) {
      const std::string failure = "Error occured build database files\n\n" + message;
      platform::Write(failure);
      // The screen is not restored on this path; on a terminal the end of
      // the program leaves the alternate screen, and the failure is shown
      // again on the operator's screen.
      platform::RepeatAfterAlternateScreen(failure);
      appdb::FatalStop(kExitBuildFailed);
    }
    result = "Database files built...";
    platform::WriteLine(result);
    appdb::DatabaseShutDown();
  } else {
    result = "Build database files skipped.....";
    platform::WriteLine(result);
  }

  appdb::FreeMessages();

  platform::Write("Press any key to end");
  WaitForClosingKey();

  const bool ownScreen = platform::AlternateScreenActive();
  ScreenRestore();
  PrintNoticeLines();
  // The program's screen is gone: its result stays in view.
  if (ownScreen) platform::WriteErrorLine(result);
  return kExitOk;
}

}  // namespace dbmake
