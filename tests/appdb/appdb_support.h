// Helpers of the application-layer tests: a fixture with a fresh temporary
// directory and the program parts started, the shared file helpers, a child
// process whose standard output and exit code are caught (for the paths that
// end the program), and values the child notes for the parent.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/temp_dir.h"

namespace appdb_test {

using test_support::Bytes;

// Makes a temporary directory, changes into it, starts the program parts a
// test needs (fresh heap, EMS heap marked absent, engine unit, variable-
// record layer) and removes the directory afterwards.
class AppDbTest : public test_support::FreshStateTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  test_support::TempDir dir_;
};

using test_support::DirectoryNames;  // of the current directory by default
using test_support::FileThere;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;
using test_support::WriteFileText;

using test_support::ChildResult;
// Exit code of a child whose body returned without ending the program.
constexpr int kBodyReturned = 222;
// Runs body in a forked child with standard output caught.
inline ChildResult RunInChild(const std::function<void()>& body) {
  return test_support::RunInChild(body, kBodyReturned);
}

// A file written by the child (for instance from an exit step) and read by
// the parent afterwards: "key=value" lines.
void NoteValue(const std::string& key, long long value);
long long NotedValue(const std::string& key);

}  // namespace appdb_test
