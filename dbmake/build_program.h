// The main flow of the build program dbmake: the banner, the question, the
// creation of both databases and the error path, the closing key press, and
// the program's screen set-up and restore.
#pragma once

#include <string_view>

namespace dbmake {

// The program's name in the lines it writes on standard error.
inline constexpr std::string_view kProgramName = "dbmake";
inline constexpr std::string_view kTitleLine = "Corvane Database Build";
inline constexpr std::string_view kVersionLabel = "Version ";
inline constexpr std::string_view kVersion = "1.01";
inline constexpr std::string_view kNoticeLine1 = "Copyright (c) 2026 the Corvane maintainers.";
inline constexpr std::string_view kNoticeLine2 =
    "Creates the empty customer and activity databases.";
inline constexpr std::string_view kMessageFileBase = "cvmsg";
inline constexpr std::string_view kQuestion = "Ok to build CV data base files (Y/N):";

constexpr int kExitOk = 0;
constexpr int kExitBuildFailed = 99;

// Prints the prompt and reads answer lines until one starts with y, Y, n or
// N; true for yes. With --yes on the command line the answer is yes at once,
// shown after the prompt as "Y".
bool AskYesNo(std::string_view prompt);
// On this host: entering the terminal's alternate screen and clearing it;
// clearing it and leaving the alternate screen (nothing on a pipe beyond
// the clearing, which is itself nothing on a pipe).
void ScreenSetUp();
void ScreenRestore();

// The whole flow; returns the exit code of a normal end (the other ends
// leave through FatalStop, StartUpFailure or the message file's failure).
int RunBuildProgram();

}  // namespace dbmake
