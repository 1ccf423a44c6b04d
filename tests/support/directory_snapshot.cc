// Snapshots of a directory (see directory_snapshot.h).
#include "tests/support/directory_snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace test_support {

// Turns a directory into FileState values in the sorted order of DirectoryNames, so that two
// snapshots can be compared with ==.
std::vector<FileState> Snapshot(const std::string& dir) {
  std::vector<FileState> files;
  for (const std::string& name : DirectoryNames(dir)) {
    struct stat st;
    const std::string path = dir + "/" + name;
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    files.push_back(FileState{name, ReadFileBytes(path),
                              st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec});
  }
  return files;
}

void SetOldModificationTimes(const std::string& dir) {
  for (const std::string& name : DirectoryNames(dir)) {
    // A default file_time_type is the file clock's own epoch, which need not be 1970.
    std::filesystem::last_write_time(dir + "/" + name, std::filesystem::file_time_type{});
  }
}

}  // namespace test_support
