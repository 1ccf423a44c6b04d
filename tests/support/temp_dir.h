// A fresh temporary directory for one test, made from a mkdtemp pattern; the
// test may change into it, and Leave (or the destructor) goes back to the
// directory the test was in and removes the temporary one with all in it.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test_support {

class TempDir {
 public:
  TempDir() = default;
  ~TempDir() { Leave(); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Makes the directory; pattern ends in XXXXXX.
  ::testing::AssertionResult Make(std::string pattern);
  // Makes the directory and changes into it.
  ::testing::AssertionResult MakeAndEnter(std::string pattern);
  // Back to where the test was (when it entered) and the directory removed.
  void Leave();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace test_support
