// The keyboard during a long run (see quiet_keyboard.h).
#include "platform/quiet_keyboard.h"

#include <termios.h>
#include <unistd.h>

#include "platform/exit_chain.h"
#include "platform/platform_state.h"
#include "platform/signals.h"

namespace platform {

namespace {

// The quiet keyboard's program-wide state: the mode to put back, and its
// exit step's place in the chain.
struct QuietKeyboardState {
  struct termios saved = {};
  bool active = false;
  bool joined = false;
  ExitStep savedExitStep = nullptr;
};
QuietKeyboardState Quiet;

void QuietKeyboardExitStep() {
  ExitProc = Quiet.savedExitStep;
  Quiet.joined = false;
  EndQuietKeyboard();
}

}  // namespace

void BeginQuietKeyboard() {
  if (Quiet.active || !::isatty(0) || ::tcgetattr(0, &Quiet.saved) != 0) return;
  struct termios quiet = Quiet.saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  RememberTerminalMode(true);
  RememberInputDiscard(true);
  if (::tcsetattr(0, TCSANOW, &quiet) != 0) {
    RememberInputDiscard(false);
    RememberTerminalMode(false);
    return;
  }
  Quiet.active = true;
  if (!Quiet.joined) {
    Quiet.savedExitStep = ExitProc;
    ExitProc = &QuietKeyboardExitStep;
    Quiet.joined = true;
  }
}

void EndQuietKeyboard() {
  if (!Quiet.active) return;
  Quiet.active = false;
  // TCSAFLUSH discards what was typed and not read.
  ::tcsetattr(0, TCSAFLUSH, &Quiet.saved);
  RememberInputDiscard(false);
  RememberTerminalMode(false);
}

bool QuietKeyboardActive() { return Quiet.active; }

// The keyboard's mode put back when a test left it quiet; no place in the
// exit chain.
void state_parts::ResetQuietKeyboard() {
  EndQuietKeyboard();
  Quiet = QuietKeyboardState{};
}

}  // namespace platform
