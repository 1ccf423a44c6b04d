// The keyboard during a long run on a terminal: keys typed while it runs are
// not echoed (so they do not land in its output) and are discarded when it
// ends (so the shell does not run them afterwards). The terminal's mode is
// put back at every end: EndQuietKeyboard, the program's exit chain, and the
// signals that end the program (signals.h). Nothing happens when standard
// input is not a terminal.
#pragma once

namespace platform {

// Echo off on standard input; joins the exit chain (once per run) with a
// step that calls EndQuietKeyboard.
void BeginQuietKeyboard();
// Discards the keys typed meanwhile and puts the first mode back.
void EndQuietKeyboard();
bool QuietKeyboardActive();

}  // namespace platform
