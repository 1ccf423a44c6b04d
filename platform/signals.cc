// The signal rule: SIGINT, SIGTERM and SIGHUP put the terminal back when the
// console has it in a changed mode and end the process at once with 128 +
// the signal number, running no exit step (the files are then as after a
// power loss). SIGPIPE is ignored so that a write to a closed standard
// output is reported by the console as a runtime error.
#include "platform/signals.h"

#include <csignal>
#include <initializer_list>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// The terminal mode to put back, valid while TerminalChanged is set.
struct termios SavedTerminal;
volatile sig_atomic_t TerminalChanged = 0;

void EndOnSignal(int signal) {
  if (TerminalChanged) ::tcsetattr(0, TCSANOW, &SavedTerminal);
  _exit(128 + signal);
}

}  // namespace

void InstallSignalRule() {
  struct sigaction action = {};
  action.sa_handler = &EndOnSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

// REQUIRES: called with true before the mode of standard input is changed,
// and with false after it has been put back.
void RememberTerminalMode(bool changed) {
  if (changed) {
    if (::tcgetattr(0, &SavedTerminal) == 0) TerminalChanged = 1;
  } else {
    TerminalChanged = 0;
  }
}

}  // namespace platform
