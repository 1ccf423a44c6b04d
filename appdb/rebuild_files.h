// The files a rebuild keeps beside a store's own three (whose extensions
// are engine/store_format.h's): the old data file set aside while the new
// one is built, and the report of the records it had to leave out
// (report_entry.h).
#pragma once

#include <string_view>

namespace appdb {

inline constexpr std::string_view kAsideExtension = "_SA";
inline constexpr std::string_view kReportExtension = "_MS";

}  // namespace appdb
