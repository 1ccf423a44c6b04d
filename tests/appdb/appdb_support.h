// Helpers of the application-layer tests: a fresh temporary directory per
// test, file bytes in and out, and a child process whose standard output
// and exit code are caught (for the paths that end the program).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace appdb_test {

using Bytes = std::vector<uint8_t>;

// Makes a temporary directory, changes into it, starts the program parts a
// test needs (fresh heap, EMS heap marked absent, engine unit, variable-
// record layer) and removes the directory afterwards.
class AppDbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;
  std::string previous_;
};

void WriteFileBytes(const std::string& name, const Bytes& bytes);
void WriteFileText(const std::string& name, const std::string& text);
Bytes ReadFileBytes(const std::string& name);
bool FileThere(const std::string& name);
// Names in the current directory, sorted.
std::vector<std::string> DirectoryNames();

struct ChildResult {
  int exitCode = -1;    // -1 when the child was killed by a signal
  std::string output;   // everything it wrote to standard output
};
// Exit code of a child whose body returned without ending the program.
constexpr int kBodyReturned = 222;
// Runs body in a forked child with standard output caught.
ChildResult RunInChild(const std::function<void()>& body);

// A file written by the child (for instance from an exit step) and read by
// the parent afterwards: "key=value" lines.
void NoteValue(const std::string& key, long long value);
long long NotedValue(const std::string& key);

}  // namespace appdb_test
