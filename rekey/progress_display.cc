// The progress line of a rebuild (see progress_display.h).
#include "rekey/progress_display.h"

#include "platform/status_line.h"
#include "rekey/rekey_state.h"

namespace rekey {

namespace {

// The clock is read only every so many steps of a phase.
constexpr int64_t kStepsPerClockRead = 64;

// The display's program-wide state.
struct DisplayState {
  bool drawn = false;
  int64_t lastDraw = 0;       // microseconds
  std::string store;          // the phase being timed
  RebuildPhase phase = RebuildPhase::kCopy;
  // Starts at -1 as a value for no key seen yet.
  int key = -1;
  int64_t phaseStart = 0;     // microseconds
  int64_t sinceClock = 0;     // steps since the clock was read
};
DisplayState Display;


// Called on progress steps through RebuildProgressObserver. Two limits keep it cheap: most steps
// return after a counter test, and a clock reading leads to a redraw only when the last one is old
// enough.
void Observe() {
  const RebuildProgress& p = Progress;
  const bool newPhase = p.store != Display.store || p.phase != Display.phase || p.key != Display.key;
  // A change of store, phase or key skips this test, so that the new phase's start time is taken
  // at its first step.
  if (!newPhase && Display.drawn && ++Display.sinceClock < kStepsPerClockRead) return;
  Display.sinceClock = 0;
  const int64_t now = platform::MonotonicMicros();
  if (newPhase) {
    Display.store = p.store;
    Display.phase = p.phase;
    Display.key = p.key;
    Display.phaseStart = now;
  }
  // A phase change inside the redraw gap is not drawn yet, but its start time has already been
  // recorded above.
  if (Display.drawn && now - Display.lastDraw < kRedrawGapMicros) return;
  const double elapsed = static_cast<double>(now - Display.phaseStart) / 1e6;
  // The rate stays 0, meaning unknown, for the first 0.2 seconds, when so short a time would give
  // an erratic figure.
  const double rate = elapsed > 0.2 && p.done > 0 ? static_cast<double>(p.done) / elapsed : 0;
  double left = -1;
  if (rate > 0) {
    double remaining = static_cast<double>(p.total - p.done);
    if (p.phase == RebuildPhase::kKeys) {
      // Each later key reads all the records again. With key 2 of 4 at 400 of 1000 records, 600 +
      // 2 * 1000 = 2600 remain, which at 200 a second is 13 seconds.
      remaining += static_cast<double>(p.keyCount - p.key) * static_cast<double>(p.total);
    }
    left = remaining > 0 ? remaining / rate : 0;
  }
  std::string text = ProgressText(p, rate, left);
  if (text.size() > platform::StatusLineRoom()) text = ProgressText(p, rate, left, true);
  platform::ShowStatusLine(text);
  Display.drawn = true;
  Display.lastDraw = now;
}

}  // namespace

void state_parts::ResetProgressDisplay() { Display = DisplayState{}; }

std::string ProgressText(const RebuildProgress& p, double rate, double secondsLeft,
                         bool shortForm) {
  std::string text = p.store + " ";
  if (p.phase == RebuildPhase::kKeys) {
    text += "keys " + std::to_string(p.key) + (shortForm ? "/" : " of ") +
            std::to_string(p.keyCount);
  } else {
    text += "copying";
  }
  // The counts are clamped so that done never exceeds total, and a total of zero or less shows as
  // 100% instead of dividing by zero.
  const int64_t total = p.total > 0 ? p.total : 0;
  const int64_t done = p.done < total ? p.done : total;
  // Truncated, not rounded: 999 of 1000 shows 99%, so 100% appears only when done has reached
  // total.
  const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
  if (shortForm) {
    text += " " + std::to_string(percent) + "%";
  } else {
    text += ": " + std::to_string(done) + " of " + std::to_string(total) + " (" +
            std::to_string(percent) + "%)";
  }
  if (rate > 0) text += ", " + std::to_string(static_cast<int64_t>(rate + 0.5)) + "/s";
  if (secondsLeft >= 0) text += ", " + platform::DurationText(secondsLeft) + " left";
  return text;
}

void StartProgressDisplay() {
  Display = DisplayState{};
  if (!platform::StatusLineAvailable()) return;
  // The last row, where the progress marks of the dialogue never erase it
  // (a terminal of unknown size gets the line after the cursor).
  platform::BeginStatusRow();
  RebuildProgressObserver = &Observe;
}

void StopProgressDisplay() {
  if (RebuildProgressObserver == &Observe) RebuildProgressObserver = nullptr;
  platform::ClearStatusLine();
  platform::EndStatusRow();
}

}  // namespace rekey
