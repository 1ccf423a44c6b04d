// The text form of the run's summary (run_summary.h), which rekey writes to
// standard error at the end of a run that started rebuilding: per store a
// head line, the counts as a table, and for a store that failed or was
// stopped what happened, what to do and where its data is; then the backup,
// a console that failed, and the exit code. The dry run's report uses its
// count lines too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rekey/slot_census.h"

namespace rekey {

// The width the text form is made for: from it on (and on a pipe or a file)
// its full form, a table; narrower (a terminal's width) a compact one that
// keeps each count on the line of its label.
constexpr size_t kSummaryWidth = 80;

// One count line of the text form: the label, the count, a note after it.
std::string SummaryCountLine(std::string_view label, int64_t n, std::string_view note = {},
                             size_t width = kSummaryWidth);
// The count lines of the slots beside the records (slot_census.h).
std::string SlotSummaryLines(const SlotCounts& counts, bool chained,
                             size_t width = kSummaryWidth);

// The text form, from RunSummary and the exit code.
std::string SummaryText(int exitCode, size_t width = kSummaryWidth);

}  // namespace rekey
