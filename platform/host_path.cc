// DOS names on the host: "\" separates directories, and the DOS file system
// ignores case, so a name that does not exist as spelt is matched
// case-insensitively, one component at a time, in its directory. A name
// that matches nothing keeps the program's spelling (a new file gets it).
#include "platform/dos_calls.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entries of directory dir whose names equal name ignoring ASCII case,
// sorted byte-wise (so the answer does not depend on the directory order).
std::vector<std::string> ListIgnoringCase(const std::string& dir, const std::string& name) {
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return found;
  while (const dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) found.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

// Among several, the smallest byte-wise. Empty when there is none.
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
  const std::vector<std::string> found = ListIgnoringCase(dir, name);
  return found.empty() ? std::string() : found.front();
}

}  // namespace

std::vector<std::string> CaseVariants(const char* dosName) {
  std::string path = dosName == nullptr ? std::string() : std::string(dosName);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ListIgnoringCase(".", path);
  const std::string dir = slash == 0 ? "/" : HostPath(path.substr(0, slash).c_str());
  return ListIgnoringCase(dir, path.substr(slash + 1));
}

std::string HostPath(const char* dosName) {
  std::string path = dosName == nullptr ? std::string() : std::string(dosName);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty() || Exists(path)) return path;

  // Resolve component by component.
  std::string resolved;
  size_t start = 0;
  if (path[0] == '/') {
    resolved = "/";
    start = 1;
  }
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    const bool last = end == path.size();
    if (!part.empty()) {
      std::string candidate = resolved + part;
      if (part != "." && part != ".." && !Exists(candidate)) {
        const std::string match = FindIgnoringCase(resolved, part);
        if (!match.empty()) candidate = resolved + match;
      }
      resolved = candidate;
    }
    if (last) break;
    if (!resolved.empty() && resolved.back() != '/') resolved += '/';
    start = end + 1;
  }
  return resolved;
}

}  // namespace platform
