// Test support: a fresh temporary directory that the test runs in, and
// small file helpers that read and write bytes with plain POSIX calls (never
// through the code under test).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace testing_support {

// Made and entered on construction (a failure ends the test program), left
// and removed on destruction.
class ScratchDir {
 public:
  ScratchDir() {
    if (!dir_.MakeAndEnter("/tmp/corvane-XXXXXX")) std::abort();
  }
  const std::string& path() const { return dir_.path(); }

 private:
  test_support::TempDir dir_;
};

inline void PutFile(const std::string& name, const std::string& bytes) {
  const int fd = ::open(name.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0666);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

inline std::string GetFile(const std::string& name) {
  std::string bytes;
  const int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) return "<missing>";
  char block[4096];
  ssize_t n;
  while ((n = ::read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<size_t>(n));
  ::close(fd);
  return bytes;
}

inline bool PathExists(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0;
}

}  // namespace testing_support
