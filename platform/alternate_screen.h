// The terminal's alternate screen, which keeps the operator's earlier screen
// while a program shows its own (the save and restore of the screen on the
// old machine):
//   enter   ESC [ ? 1049 h
//   leave   ESC [ ? 1049 l
// Both are written to standard output, and only when it is a terminal; on a
// pipe nothing is written. A program that ends while the alternate screen is
// shown leaves it at its end (exit chain or ending signal), so the terminal
// is never left in it; text kept for that end is then shown again on
// standard error, so that it stays visible on the operator's screen.
#pragma once

#include <string>

namespace platform {

// Enters the alternate screen on a terminal; joins the exit chain (once).
void EnterAlternateScreen();
// Leaves it when it was entered.
void LeaveAlternateScreen();
bool AlternateScreenActive();
// Text written to standard error after the alternate screen is left at the
// program's end (only when it is still shown then).
void RepeatAfterAlternateScreen(std::string text);

}  // namespace platform
