// The check of an output file an option names (see output_check.h).
#include "appdb/output_check.h"

#include <sys/stat.h>
#include <unistd.h>

namespace appdb {

// Judges an existing entry by its type and write permission, and a missing one by the directory it
// would go into; it opens and creates nothing, and an empty answer means no objection.
std::string OutputFileRefusal(const std::string& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return file + " is a directory";
    if (::access(file.c_str(), W_OK) != 0) return file + " cannot be written";
    return "";
  }
  const size_t cut = file.find_last_of('/');
  // "out.txt" gives ".", "/out.txt" gives "/", "a/out.txt" gives "a".
  const std::string parent = cut == std::string::npos ? "." : cut == 0 ? "/" : file.substr(0, cut);
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return file + " cannot be created: " + parent + " is not a directory";
  }
  if (::access(parent.c_str(), W_OK | X_OK) != 0) {
    return file + " cannot be created: " + parent + " cannot be written";
  }
  return "";
}

}  // namespace appdb
