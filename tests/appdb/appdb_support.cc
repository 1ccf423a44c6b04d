// Helpers of the application-layer tests.
#include "tests/appdb/appdb_support.h"

#include <cstdlib>
#include <fstream>

#include "engine/guards.h"
#include "ems/ems_heap.h"
#include "varrec/section_buffer.h"

namespace appdb_test {

namespace {
// Sets up the environment of a test and passes numbers from a child process to its parent through
// a text file in the current directory, which outlives the child that wrote it.
constexpr const char* kNotesFile = "child_notes.txt";
}

void AppDbTest::SetUp() {
  ASSERT_TRUE(dir_.MakeAndEnter("/tmp/appdb_test_XXXXXX"));
  ems::EMSHeapUnitStart();
  engine::EngineUnitStart();
  varrec::VarRecUnitStart();
}

void AppDbTest::TearDown() { dir_.Leave(); }

void NoteValue(const std::string& key, long long value) {
  std::ofstream out(kNotesFile, std::ios::app);
  out << key << '=' << value << '\n';
}

long long NotedValue(const std::string& key) {
  std::ifstream in(kNotesFile);
  std::string line;
  long long value = -1;
  while (std::getline(in, line)) {
    // The '=' is compared too, so key "a" does not match "ab=1". A later note of a key wins over
    // an earlier one, and -1 is left when no line matches.
    if (line.compare(0, key.size() + 1, key + "=") == 0)
      value = std::atoll(line.c_str() + key.size() + 1);
  }
  return value;
}

}  // namespace appdb_test
