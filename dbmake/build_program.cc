// The build program's main flow and its question loop.
#include "dbmake/build_program.h"

#include <string>
#include <vector>

#include "appdb/data_directory_lock.h"
#include "appdb/errors.h"
#include "appdb/name_case_check.h"
#include "appdb/messages.h"
#include "appdb/schema.h"
#include "appdb/startup.h"
#include "platform/console.h"
#include "platform/dos_calls.h"

namespace dbmake {

namespace {

// The multiplex interrupt 2Fh, AX = 1600h (enhanced-mode Windows check).
// The host has no handler for it: the registers come back unchanged, so AL
// stays 00h ("not running").
uint8_t MultiplexWindowsCheck() {
  constexpr uint16_t kAx = 0x1600;
  return static_cast<uint8_t>(kAx & 0xFF);
}

void PrintNoticeLines() {
  platform::WriteLine(kNoticeLine1);
  platform::WriteLine(kNoticeLine2);
}

// The files the build creates (a create replaces a store's data, index and
// journal files) and the message file it reads.
void RefuseNamesDifferingInCase() {
  std::vector<appdb::NeededName> names;
  for (std::string_view store : {appdb::kCustomerStoreName, appdb::kActivityStoreName}) {
    appdb::AddStoreNames(store, {"_DA", "_IX", "_DI"}, &names);
  }
  names.push_back(appdb::NeededName{
      std::string(kMessageFileBase) + std::string(appdb::kMessageFileExtension), false});
  appdb::RefuseNamesDifferingInCase(kProgramName, names);
}

}  // namespace

bool RunningUnderWindows() {
  const uint16_t version = platform::DosCalls.version();
  const uint8_t major = static_cast<uint8_t>(version >> 8);
  const uint8_t minor = static_cast<uint8_t>(version);
  if (major > 3 || (major == 3 && minor >= 1)) {
    const uint8_t al = MultiplexWindowsCheck();
    return al != 0x00 && al != 0x80;
  }
  return false;
}

void ScreenSetUp() {
  // No shadow buffer, screen save or blink switch on this host.
  platform::ClearScreen();
}

void ScreenRestore() { platform::ClearScreen(); }

bool AskYesNo(std::string_view prompt) {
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
      platform::WriteLine("Error occured build database files");
      platform::WriteLine();
      platform::WriteLine(
          appdb::FormatMessage(appdb::PriorError(), appdb::kCustomerStoreName));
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
