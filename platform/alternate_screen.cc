// The terminal's alternate screen (see alternate_screen.h).
#include "platform/alternate_screen.h"

#include <unistd.h>

#include <string_view>

#include "platform/console.h"
#include "platform/exit_chain.h"
#include "platform/platform_state.h"
#include "platform/signals.h"
#include "platform/status_line.h"

namespace platform {

namespace {

constexpr std::string_view kEnter = "\x1b[?1049h";
constexpr std::string_view kLeave = "\x1b[?1049l";

// The alternate screen's program-wide state.
struct AlternateScreenState {
  bool active = false;
  bool joined = false;
  ExitStep savedExitStep = nullptr;
  std::string repeat;
};
AlternateScreenState Screen;

void AlternateScreenExitStep() {
  ExitProc = Screen.savedExitStep;
  Screen.joined = false;
  if (!Screen.active) return;
  FlushOutput();
  Screen.active = false;
  RememberAlternateScreen(false);
  // Written directly: a console that fails here must not start a second end.
  if (!OutputLost()) {
    [[maybe_unused]] const ssize_t n = ::write(1, kLeave.data(), kLeave.size());
  }
  if (!Screen.repeat.empty()) WriteErrorText(Screen.repeat);
}

}  // namespace

void EnterAlternateScreen() {
  if (Screen.active || !::isatty(1)) return;
  Write(kEnter);
  Screen.active = true;
  RememberAlternateScreen(true);
  if (!Screen.joined) {
    Screen.savedExitStep = ExitProc;
    ExitProc = &AlternateScreenExitStep;
    Screen.joined = true;
  }
}

void LeaveAlternateScreen() {
  if (!Screen.active) return;
  Screen.active = false;
  RememberAlternateScreen(false);
  Write(kLeave);
}

bool AlternateScreenActive() { return Screen.active; }

// Not on the alternate screen (left, when a test left it there), nothing to
// repeat, no place in the exit chain.
void state_parts::ResetAlternateScreen() {
  if (Screen.active) {
    // Written directly, as by the exit step: the reset never fails.
    [[maybe_unused]] const ssize_t n = ::write(1, kLeave.data(), kLeave.size());
  }
  Screen = AlternateScreenState{};
}

void RepeatAfterAlternateScreen(std::string text) { Screen.repeat = std::move(text); }

}  // namespace platform
