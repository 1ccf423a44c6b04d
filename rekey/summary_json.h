// The JSON text of the summaries rekey writes (--summary FILE).
#pragma once

#include <string>
#include <string_view>

namespace rekey {

// s as a JSON string: quotes and backslashes escaped, control characters as
// \u00XX, bytes above 127 (names from the operator's file system, code page
// text) as the Latin-1 characters of the same number, so that the file is
// valid UTF-8.
std::string JsonQuoted(std::string_view s);

}  // namespace rekey
