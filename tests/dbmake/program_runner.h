// Runs the built dbmake in a directory of its own: with piped answers and
// its whole standard output caught, or on a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dbmake_test {

using Bytes = std::vector<uint8_t>;

inline constexpr const char* kDbmakePath = CORVANE_BINARY_DIR "/dbmake/dbmake";

// A fresh temporary directory (removed afterwards); the test stays in its
// own working directory, the program is started inside the temporary one.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void PutFile(const std::string& name, const Bytes& bytes) const;
  void PutText(const std::string& name, const std::string& text) const;
  void PutShippedMessageFile(const std::string& name = "cvmsg.err") const;
  Bytes FileBytes(const std::string& name) const;
  std::vector<std::string> Names() const;  // sorted
  std::string dir_;
};

struct RunResult {
  int exitCode = -1;  // -1: ended by a signal
  std::string output;
};
// Starts dbmake in dir with answers as its standard input (closed after).
RunResult RunDbmake(const std::string& dir, const std::string& answers);

}  // namespace dbmake_test
