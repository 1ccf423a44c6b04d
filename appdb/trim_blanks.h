// Trimming of the blanks around a text, as the programs' texts and fields
// are trimmed (character 32 only; tabs and other spaces stay).
#pragma once

#include <string_view>

namespace appdb {

// The text without its leading and trailing blanks.
std::string_view TrimBlanks(std::string_view text);

}  // namespace appdb
