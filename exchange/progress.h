// The progress of an export or an import on standard error, shown as rekey
// shows a rebuild's: one status line (platform/status_line.h) redrawn in place
// while standard error is a terminal, with the store, the records done of
// the total, the percentage, the rate and the time left, at most ten times
// a second, erased before the next line of output. Nothing of it reaches a
// pipe or a file.
#pragma once

#include <cstdint>
#include <string>

namespace exchange {

// The line: "CUSTDB exporting: 12,345 of 1,000,000 (1%), 52,000/s, 0:19 left"
// (what: "exporting"; rate 0: not known yet, no rate; secondsLeft negative:
// no time left).
std::string ProgressText(const std::string& store, const std::string& what, int64_t done,
                         int64_t total, double rate, double secondsLeft);

class Progress {
 public:
  // enabled: show progress (the program: when standard error is a
  // terminal); what the program does ("exporting").
  Progress(bool enabled, std::string what) : enabled_(enabled), what_(std::move(what)) {}
  ~Progress() { Erase(); }

  void Start(const std::string& store, int64_t total);
  void Step(int64_t done) {
    if (enabled_ && (done & kStepsPerClockRead) == 0) Draw(done, false);
  }
  // Erases the line (before the program writes a line of its own).
  void Erase();

 private:
  static constexpr int64_t kStepsPerClockRead = 255;
  void Draw(int64_t done, bool first);

  bool enabled_;
  std::string what_;
  std::string store_;
  int64_t total_ = 0;
  int64_t start_ = 0;     // microseconds
  int64_t lastDraw_ = 0;  // microseconds
};

}  // namespace exchange
