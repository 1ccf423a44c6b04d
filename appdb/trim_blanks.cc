// Trimming of the blanks around a text (trim_blanks.h).
#include "appdb/trim_blanks.h"

namespace appdb {

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace appdb
