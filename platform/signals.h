// The signal rule: SIGINT, SIGTERM and SIGHUP restore the terminal and end
// the process at once with 128 + the signal number, running no exit step.
// While a program holds them (HoldSignals), the first such signal is only
// kept (PendingSignal) for the program to end itself at its next safe point
// (EndBySignal); a second one ends it at once.
#pragma once

#include <csignal>
#include <string>

namespace platform {

void InstallSignalRule();

// Holds SIGINT, SIGTERM and SIGHUP (true) or ends holding them (false; a
// signal kept meanwhile stays pending).
void HoldSignals(bool hold);
// The signal kept while held, 0 when none came (read at every record of a
// rebuild: inline).
namespace signal_state {
extern volatile sig_atomic_t Pending;
}  // namespace signal_state
inline int PendingSignal() { return signal_state::Pending; }
// Ends the process as the rule does for signal: the terminal put back, exit
// code 128 + signal, no exit step run.
[[noreturn]] void EndBySignal(int signal);
// The signal's name for a message ("SIGINT"; "signal N" for another one).
std::string SignalName(int signal);

// Terminal state to put back when a signal ends the program (console.cc
// records it while it has the terminal in a changed mode). Calls nest: the
// mode saved by the outermost call is the one put back.
void RememberTerminalMode(bool changed);
// While set, a signal also discards the keys typed and not yet read.
void RememberInputDiscard(bool discard);
// While set, a signal also leaves the alternate screen.
void RememberAlternateScreen(bool active);
// While set, a signal also gives the reserved status row back (status_line.h).
void RememberStatusRow(bool reserved);

}  // namespace platform
