// The signal rule: SIGINT, SIGTERM and SIGHUP put the terminal back when the
// console has it in a changed mode (discarding typed keys during a run that
// asked for it, and leaving the alternate screen) and end the process at
// once with 128 +
// the signal number, running no exit step (the files are then as after a
// power loss). While they are held, the first one is kept for the program
// to end itself at a safe point (EndBySignal); a second one ends it at once.
// SIGPIPE is ignored so that a write to a closed standard
// output is reported by the console as a runtime error.
#include "platform/signals.h"

#include "platform/platform_state.h"
#include "platform/status_line.h"

#include <csignal>
#include <initializer_list>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace platform {

volatile sig_atomic_t signal_state::Pending = 0;

namespace {

// The terminal mode to put back, valid while TerminalChanged is above 0
// (the depth of nested changes).
struct termios SavedTerminal;
volatile sig_atomic_t TerminalChanged = 0;
volatile sig_atomic_t DiscardInput = 0;
volatile sig_atomic_t AlternateScreen = 0;
volatile sig_atomic_t StatusRow = 0;
// Signals held (the one kept while held is signal_state::Pending).
volatile sig_atomic_t Holding = 0;

// The signals of the rule, and the dispositions they had before it was
// installed (valid while RuleInstalled), for the reset to put back.
constexpr int kRuleSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction ActionsBefore[std::size(kRuleSignals)];
bool RuleInstalled = false;

constexpr char kLeaveAlternateScreen[] = "\x1b[?1049l";

void EndOnSignalNow(int signal) {
  if (DiscardInput) ::tcflush(0, TCIFLUSH);
  if (TerminalChanged > 0) ::tcsetattr(0, TCSANOW, &SavedTerminal);
  if (StatusRow) {
    [[maybe_unused]] const ssize_t n = ::write(2, kEndStatusRow.data(), kEndStatusRow.size());
  }
  if (AlternateScreen) {
    [[maybe_unused]] const ssize_t n =
        ::write(1, kLeaveAlternateScreen, sizeof kLeaveAlternateScreen - 1);
  }
  _exit(128 + signal);
}

void EndOnSignal(int signal) {
  if (Holding && signal_state::Pending == 0) {
    signal_state::Pending = signal;
    return;
  }
  EndOnSignalNow(signal);
}

}  // namespace

void HoldSignals(bool hold) { Holding = hold ? 1 : 0; }

void EndBySignal(int signal) {
  // The handler's own steps, with the rule's signals blocked so that none
  // comes in between.
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  sigprocmask(SIG_BLOCK, &block, nullptr);
  EndOnSignalNow(signal);
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
  }
  return "signal " + std::to_string(signal);
}

void InstallSignalRule() {
  if (!RuleInstalled) {
    for (size_t i = 0; i < std::size(kRuleSignals); ++i) {
      ::sigaction(kRuleSignals[i], nullptr, &ActionsBefore[i]);
    }
    RuleInstalled = true;
  }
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
    if (TerminalChanged > 0) {
      TerminalChanged = TerminalChanged + 1;
    } else if (::tcgetattr(0, &SavedTerminal) == 0) {
      TerminalChanged = 1;
    }
  } else if (TerminalChanged > 0) {
    TerminalChanged = TerminalChanged - 1;
  }
}

void RememberInputDiscard(bool discard) { DiscardInput = discard ? 1 : 0; }

void RememberAlternateScreen(bool active) { AlternateScreen = active ? 1 : 0; }

void RememberStatusRow(bool reserved) { StatusRow = reserved ? 1 : 0; }

// The dispositions found before the rule put back, and nothing to restore
// at a signal (the terminal modes themselves are put back by their owners'
// resets).
void state_parts::ResetSignalRule() {
  if (RuleInstalled) {
    for (size_t i = 0; i < std::size(kRuleSignals); ++i) {
      ::sigaction(kRuleSignals[i], &ActionsBefore[i], nullptr);
    }
    RuleInstalled = false;
  }
  TerminalChanged = 0;
  DiscardInput = 0;
  AlternateScreen = 0;
  StatusRow = 0;
  Holding = 0;
  signal_state::Pending = 0;
}

}  // namespace platform
