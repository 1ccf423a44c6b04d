// Snapshots of a directory for the tests of programs that must write
// nothing: every file with its bytes and its modification time, compared
// before and after a run; and the modification times set back to the epoch
// beforehand, so that a write within the same clock tick shows too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace test_support {

struct FileState {
  std::string name;
  Bytes bytes;
  int64_t mtimeNs;
  bool operator==(const FileState&) const = default;
};
// Every file of dir, by name.
std::vector<FileState> Snapshot(const std::string& dir);

// Sets the modification time of every file of dir to the epoch.
void SetOldModificationTimes(const std::string& dir);

}  // namespace test_support
