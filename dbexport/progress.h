// The progress line of an export on standard error, only when standard
// error is a terminal: "CUSTDB: 12,345 of 1,000,000 records (1%)", redrawn
// in place at most ten times a second and erased before the next line of
// output. Nothing of it reaches a pipe or a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace dbexport {

class Progress {
 public:
  // enabled: standard error is a terminal (the caller decides, so tests
  // can switch it).
  explicit Progress(bool enabled) : enabled_(enabled) {}
  ~Progress() { Erase(); }

  void Start(const std::string& store, int64_t total);
  void Step(int64_t done) {
    if (enabled_ && (done & 1023) == 0) Draw(done, false);
  }
  // Erases the line (before the program writes a line of its own).
  void Erase();

 private:
  void Draw(int64_t done, bool force);

  bool enabled_;
  bool shown_ = false;
  std::string store_;
  int64_t total_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace dbexport
