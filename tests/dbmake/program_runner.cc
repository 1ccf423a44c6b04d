// Running the built dbmake with pipes.
#include "tests/dbmake/program_runner.h"

namespace dbmake_test {

// Gives each test a temporary directory, with helpers that take names relative to it, and starts
// dbmake there.
void ProgramTest::SetUp() {
  // Fatal on failure, so GoogleTest skips the test body; with an empty dir_, Path would give names
  // in the root directory.
  ASSERT_TRUE(temp_.Make("/tmp/dbmake_test_XXXXXX"));
  dir_ = temp_.path();
}

void ProgramTest::TearDown() { temp_.Leave(); }

void ProgramTest::PutFile(const std::string& name, const Bytes& bytes) const {
  test_support::WriteFileBytes(Path(name), bytes);
}

void ProgramTest::PutText(const std::string& name, const std::string& text) const {
  test_support::WriteFileText(Path(name), text);
}

void ProgramTest::PutShippedMessageFile(const std::string& name) const {
  // CORVANE_SOURCE_DIR must be a string literal, because it is joined to the name at compile time.
  PutFile(name, test_support::ReadFileBytes(CORVANE_SOURCE_DIR "/cvmsg.err"));
}

Bytes ProgramTest::FileBytes(const std::string& name) const {
  return test_support::ReadFileBytes(Path(name));
}

std::vector<std::string> ProgramTest::Names() const { return test_support::DirectoryNames(dir_); }

RunResult RunDbmake(const std::string& dir, const std::string& answers) {
  return test_support::RunProgram(kDbmakePath, {}, dir, answers);
}

}  // namespace dbmake_test
