// The signal rule: SIGINT, SIGTERM and SIGHUP restore the terminal and end
// the process at once with 128 + the signal number, running no exit step.
#pragma once

namespace platform {

void InstallSignalRule();

// Terminal state to put back when a signal ends the program (console.cc
// records it while it has the terminal in a changed mode).
void RememberTerminalMode(bool changed);

}  // namespace platform
