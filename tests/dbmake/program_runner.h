// Runs the built dbmake in a directory of its own: with piped answers and
// its whole standard output caught, or on a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/program_paths.h"
#include "tests/support/temp_dir.h"

namespace dbmake_test {

using test_support::Bytes;

using test_support::kDbmakePath;

// dbmake's banner, as printed on a pipe.
inline const std::string kBanner =
    "Corvane Database Build\n"
    "Version 1.01\n"
    "\n"
    "Copyright (c) 2026 the Corvane maintainers.\n"
    "Creates the empty customer and activity databases.\n"
    "\n";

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
  test_support::TempDir temp_;
  std::string dir_;
};

using RunResult = test_support::ChildResult;
// Starts dbmake in dir with answers as its standard input (closed after).
RunResult RunDbmake(const std::string& dir, const std::string& answers);

}  // namespace dbmake_test
