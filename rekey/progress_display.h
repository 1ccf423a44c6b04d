// A rebuild's progress, shown on standard error while it is a terminal: one
// status line (platform/status_line.h) redrawn in place with the store, the
// phase, the records done of the total, the percentage, the rate and the
// time left, at most ten times a second, on the terminal's last row, which
// is kept for it while the rebuilds run (the dialogue scrolls above it).
// On a terminal of unknown size it follows the cursor and is erased before
// the program's next line on standard output. Nothing is shown on a pipe or
// a file.
#pragma once

#include <cstdint>
#include <string>

#include "rekey/rebuild_progress.h"

namespace rekey {

// Watches the rebuilds (only when standard error is a terminal).
void StartProgressDisplay();
// Stops watching and erases the line.
void StopProgressDisplay();

// The line for p, with rate records a second (0: not known yet) and the
// seconds left of the store's rebuild (negative: not known). The short form,
// for a row with little room left after the progress marks, keeps the store,
// the phase, the percentage, the rate and the time left.
std::string ProgressText(const RebuildProgress& p, double rate, double secondsLeft,
                         bool shortForm = false);

// Redraws come at least this far apart.
constexpr int64_t kRedrawGapMicros = 100000;

}  // namespace rekey
