// The name helpers of the engine: a DosFile from a name, blanks removed,
// the two names of a store specification, and extensions found and forced.
#include "engine/dos_file.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

constexpr size_t kMaxText = 255;        // a length-prefixed string

}  // namespace

DosFile MakeDosFile(std::string_view name) {
  DosFile file;
  file.handle = -1;
  // Longer names are cut without an error, so the zero byte lands at index kMaxFileName at the
  // furthest.
  const std::string_view kept = name.substr(0, std::min<size_t>(name.size(), kMaxFileName));
  std::memcpy(file.name, kept.data(), kept.size());
  file.name[kept.size()] = '\0';
  return file;
}

std::string StripBlanks(std::string_view s) {
  std::string result;
  for (char c : s.substr(0, std::min(s.size(), kMaxText))) {
    if (c != ' ') result += c;
  }
  return result;
}

void SplitNames(std::string_view spec, std::string* first, std::string* rest) {
  // The cut comes before the blanks go, so blanks in spec count toward kMaxStoreName.
  const std::string names = StripBlanks(spec.substr(0, std::min(spec.size(), kMaxStoreName)));
  const size_t semicolon = names.find(';');
  // Without a semicolon both names are the whole text; otherwise only the first one splits, so
  // "A;B;C" gives "A" and "B;C".
  if (semicolon == std::string::npos) {
    *first = names;
    *rest = names;
    return;
  }
  *first = names.substr(0, semicolon);
  *rest = names.substr(semicolon + 1);
}

// dotPosition counts from 1, with 0 for no dot. It is set even when a backslash after the last dot
// makes the result false, as in "A.B\C", which gives 2.
bool FindExtension(std::string_view name, int* dotPosition) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    *dotPosition = 0;
    return false;
  }
  *dotPosition = static_cast<int>(dot) + 1;
  return name.find('\\', dot) == std::string_view::npos;
}

std::string ForceExtension(std::string_view name, std::string_view ext) {
  name = name.substr(0, std::min<size_t>(name.size(), kMaxFileName));
  ext = ext.substr(0, std::min<size_t>(ext.size(), kMaxFileName));
  int dotPosition = 0;
  std::string result;
  if (FindExtension(name, &dotPosition)) {
    // The 1-based position is also the length up to and including the dot: "DATA.TXT" gives 5 and
    // keeps "DATA.".
    result = std::string(name.substr(0, dotPosition));
    result += ext;
  } else {
    result = std::string(name);
    result += '.';
    result += ext;
  }
  // An overlong result loses its end, so the extension is cut first.
  if (result.size() > static_cast<size_t>(kMaxFileName)) result.resize(kMaxFileName);
  return result;
}

}  // namespace engine
