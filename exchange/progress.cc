// The progress line (progress.h), drawn through the platform's status line.
#include "exchange/progress.h"

#include "storecheck/words.h"
#include "platform/status_line.h"

namespace exchange {

namespace {

// Redraws come at least this far apart.
constexpr int64_t kRedrawGapMicros = 100000;

}  // namespace

std::string ProgressText(const std::string& store, const std::string& what, int64_t done,
                         int64_t total, double rate, double secondsLeft) {
  // A total of zero counts as finished, 100%, which also keeps the division from a zero divisor.
  // The division cuts, so 12,345 of 1,000,000 shows as 1%.
  const int64_t percent = total > 0 ? done * 100 / total : 100;
  std::string text = store + " " + what + ": " + storecheck::Thousands(done) + " of " +
                     storecheck::Thousands(total) + " (" + std::to_string(percent) + "%)";
  if (rate > 0) text += ", " + storecheck::Thousands(static_cast<int64_t>(rate + 0.5)) + "/s";
  if (secondsLeft >= 0) text += ", " + platform::DurationText(secondsLeft) + " left";
  return text;
}

void Progress::Start(const std::string& store, int64_t total) {
  store_ = store;
  total_ = total;
  start_ = platform::MonotonicMicros();
  if (enabled_) Draw(0, true);
}

void Progress::Draw(int64_t done, bool first) {
  const int64_t now = platform::MonotonicMicros();
  // The first draw after Start skips the gap test, since lastDraw_ may still hold the time of a
  // run drawn just before.
  if (!first && now - lastDraw_ < kRedrawGapMicros) return;
  lastDraw_ = now;
  const double elapsed = static_cast<double>(now - start_) / 1e6;
  // The rate is the average since Start, held back for the first 0.2 seconds; a rate of 0 makes
  // left -1, and ProgressText then leaves both parts out.
  const double rate = elapsed > 0.2 && done > 0 ? static_cast<double>(done) / elapsed : 0;
  const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : -1;
  platform::ShowStatusLine(ProgressText(store_, what_, done, total_, rate, left));
}

void Progress::Erase() {
  if (enabled_) platform::ClearStatusLine();
}

}  // namespace exchange
