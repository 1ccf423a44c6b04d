// The main flow of the fix program rekey: the data-fix mode chosen on the
// command line, banner, keyboard flush, warning and question, engine
// start-up, the customer and activity steps, the summary in data-fix mode,
// and the shutdown.
//
// Exit codes: 0 after a normal end and after the operator declines; 49 when
// a fix step stops the program or a rebuild failed; 251 when the start-up
// fails; 101 (the runtime's console write error) when standard output
// failed once the rebuilds had started: the run then goes on without console
// output and ends so only when it would otherwise have ended with 0; 2 when
// a data file is missing or not recognised (input_check.h, before anything
// is touched); 128 + N when signal N ended the rebuilds (interruption.h).
//
// Once the rebuilds have started, the progress is shown on a terminal's
// standard error (progress_display.h), typed keys are neither echoed nor
// kept (platform/quiet_keyboard.h), and the run ends with its summary
// (run_summary.h). With --yes the question is answered on the command line.
#pragma once

#include <string_view>

namespace rekey {

// The program's name in the lines it writes on standard error.
inline constexpr std::string_view kProgramName = "rekey";
inline constexpr std::string_view kTitle = "Corvane Database Fix Version ";
inline constexpr std::string_view kVersion = "2.01";
inline constexpr std::string_view kNoticeLine1 = "Copyright (c) 2026 the Corvane maintainers.";
inline constexpr std::string_view kNoticeLine2 =
    "Rebuilds the customer and activity databases from their data files.";
inline constexpr std::string_view kAbortLine = "REKEY.EXE aborted...";

constexpr int kExitDone = 0;
constexpr int kExitFixStop = 49;

// Runs the main flow up to and including the shutdown and returns the exit
// code; stops of the fix steps and of the start-up end the program inside.
// It first takes the data-fix mode from the command line (ChooseDataFixMode).
int RunFixProgram();

// --data-fix turns DataFixMode on for the run, --no-data-fix off; without
// either it stays as built (or as a test set it).
void ChooseDataFixMode();

// The warning screen and the question; true for an answer starting with Y.
bool ConfirmRebuild();
// Discards input that is already waiting.
void FlushKeyboard();

}  // namespace rekey
