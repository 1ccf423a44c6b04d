// How reports write numbers and keys: counts with thousands separators
// ("1,000,000"), a key in quotes with bytes outside printable ASCII as
// \xNN (so that every report is plain ASCII), "1 problem" / "3 problems",
// and the tally of a rebuild report's entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "appdb/report_reader.h"

namespace storecheck {

std::string Thousands(int64_t n);
std::string Quoted(std::string_view key);
std::string Counted(int64_t n, std::string_view one, std::string_view many);
// "5 entries: 3 duplicates, 1 not readable, 1 torn; 1 repeats an earlier
// entry" (torn and repeated only when there are any).
std::string ReportTallyText(const appdb::ReportTally& tally);

}  // namespace storecheck
