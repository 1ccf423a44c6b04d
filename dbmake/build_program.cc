// The build program's main flow and its question loop.
#include "dbmake/build_program.h"

#include <string>
#include <vector>

#include "appdb/command_line.h"
#include "appdb/data_directory_lock.h"
#include "appdb/errors.h"
#include "appdb/name_case_check.h"
#include "appdb/messages.h"
#include "appdb/schema.h"
#include "appdb/startup.h"
#include "dbmake/command_line.h"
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
    appdb::AddStoreNames(store, {"_DA", "_IX", "_DI"}, true, &names);
  }
  names.push_back(appdb::NeededName{
      std::string(kMessageFileBase) + std::string(appdb::kMessageFileExtension), false});
  appdb::RefuseNamesDifferingInCase(kProgramName, names);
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

  appdb::LoadMessages(kMessageFileBase);

  // Keys typed while the banner was shown do not answer the question.
  platform::FlushKeyboard();
  if (AskYesNo(kQuestion)) {
    appdb::RunFailureExitCode = kExitBuildFailed;
    appdb::DatabaseStartUp(&appdb::EmsPoolRequest, &appdb::HeapToUse,
                           appdb::VarRecordSize);
    platform::WriteLine("Begin building data base files");
    platform::WriteLine("Building customer data base " +
                        std::string(appdb::kCustomerStoreName));
    if (!appdb::CreateDatabases(appdb::kCustomerStoreName, appdb::kActivityStoreName)) {
      const std::string failure =
          "Error occured build database files\n\n" +
          appdb::FormatMessage(appdb::PriorError(), appdb::kCustomerStoreName) + "\n";
      platform::Write(failure);
      // The screen is not restored on this path; on a terminal the end of
      // the program leaves the alternate screen, and the failure is shown
      // again on the operator's screen.
      platform::RepeatAfterAlternateScreen(failure);
      appdb::FatalStop(kExitBuildFailed);
    }
    platform::WriteLine("Database files built...");
    appdb::DatabaseShutDown();
  } else {
    platform::WriteLine("Build database files skipped.....");
  }

  appdb::FreeMessages();

  platform::Write("Press any key to end");
  platform::WaitForKey();

  ScreenRestore();
  PrintNoticeLines();
  return kExitOk;
}

}  // namespace dbmake
