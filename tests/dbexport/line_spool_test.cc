// The spool of listed lines: whatever is kept in memory and whatever went
// to its file of no name, every line comes out once, in the order added;
// the file leaves no name behind in its directory.
#include "dbexport/line_spool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/fresh_state_test.h"

namespace {

using LineSpoolTest = test_support::FreshStateTest;

std::string Printed(const dbexport::LineSpool& spool) {
  char* bytes = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&bytes, &size);
  std::string error;
  EXPECT_TRUE(spool.PrintTo(out, &error)) << error;
  std::fclose(out);
  std::string text(bytes, size);
  std::free(bytes);
  return text;
}

TEST_F(LineSpoolTest, EveryLineComesOutOnceInOrder) {
  struct Case {
    const char* name;
    size_t memoryBytes;
    int lines;
    bool spills;
  };
  for (const Case& c : {Case{"none", 64, 0, false}, Case{"all in memory", 1 << 20, 500, false},
                        Case{"a line past the limit", 4, 1, true},
                        Case{"many spills", 100, 3000, true},
                        Case{"spill of one line each", 1, 200, true}}) {
    SCOPED_TRACE(c.name);
    dbexport::LineSpool spool(c.memoryBytes);
    std::string want;
    for (int i = 0; i < c.lines; ++i) {
      // Lines of lengths 0 to 59, some with bytes above 127.
      std::string line(static_cast<size_t>(i % 60), static_cast<char>('a' + i % 26));
      if (i % 7 == 0) line += "\xC3\xA9 " + std::to_string(i);
      spool.Add(line);
      want += line + "\n";
    }
    EXPECT_EQ(spool.count(), c.lines);
    EXPECT_EQ(spool.spilled(), c.spills);
    EXPECT_EQ(Printed(spool), want);
    EXPECT_EQ(Printed(spool), want);  // printing takes nothing away
  }
}

TEST_F(LineSpoolTest, TheFileHasNoNameInTmpdir) {
  const std::string dir = std::filesystem::temp_directory_path() / "line_spool_test_XXXXXX";
  std::string made = dir;
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  const char* before = std::getenv("TMPDIR");
  const std::string kept = before != nullptr ? before : "";
  setenv("TMPDIR", made.c_str(), 1);
  {
    dbexport::LineSpool spool(16);
    for (int i = 0; i < 100; ++i) spool.Add("line " + std::to_string(i));
    EXPECT_TRUE(spool.spilled());
    EXPECT_TRUE(std::filesystem::is_empty(made));
    EXPECT_EQ(Printed(spool).substr(0, 14), "line 0\nline 1\n");
  }
  if (before != nullptr) {
    setenv("TMPDIR", kept.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_TRUE(std::filesystem::is_empty(made));
  std::filesystem::remove(made);
}

}  // namespace
