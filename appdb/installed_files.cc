// The installed data directory (see installed_files.h).
#include "appdb/installed_files.h"

#include <unistd.h>

#ifndef CORVANE_BIN_TO_DATA
#error "CORVANE_BIN_TO_DATA is set by appdb/CMakeLists.txt"
#endif

namespace appdb {

std::string InstalledDataDirectory() {
  char self[4096];
  // readlink writes no terminating zero, so path below takes its length from n.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, static_cast<size_t>(n));
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  path.resize(slash);
  // <prefix>/bin/../share/corvane, written without the "..": <prefix>/share/corvane.
  std::string rest = CORVANE_BIN_TO_DATA;
  // Each leading "../" takes one directory off path, which never goes above "/": /opt/x/bin with
  // ../share/corvane becomes /opt/x with share/corvane.
  while (rest.starts_with("../")) {
    const size_t up = path.find_last_of('/');
    path = up == std::string::npos || up == 0 ? "/" : path.substr(0, up);
    rest = rest.substr(3);
  }
  // A path of "/" joins as empty, so the result starts with one slash and not two.
  return (path == "/" ? "" : path) + "/" + rest;
}

}  // namespace appdb
