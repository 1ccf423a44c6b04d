// The progress of an export on standard error (exchange/progress.h), its
// line saying "exporting".
#pragma once

#include <cstdint>
#include <string>

#include "exchange/progress.h"

namespace dbexport {

inline std::string ProgressText(const std::string& store, int64_t done, int64_t total,
                                double rate, double secondsLeft) {
  return exchange::ProgressText(store, "exporting", done, total, rate, secondsLeft);
}

class Progress : public exchange::Progress {
 public:
  explicit Progress(bool enabled) : exchange::Progress(enabled, "exporting") {}
};

}  // namespace dbexport
