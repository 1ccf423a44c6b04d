// The start's check of an output option: whether a file or directory of
// that name can be created, with the system's reason when it cannot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "appdb/command_line.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/temp_dir.h"

namespace appdb {
namespace {

using OutputCheckTest = test_support::FreshStateTest;

// Each row pairs a name with one kind, so the same path can pass as one and fail as the other:
// /dir is fine as an output directory but gives "Is a directory" as an output file.
TEST_F(OutputCheckTest, EachKindOfNameGetsItsReason) {
  test_support::TempDir temp;
  ASSERT_TRUE(temp.Make("/tmp/output_check_XXXXXX"));
  const std::string t = temp.path();
  test_support::WriteFileText(t + "/file", "x");
  std::filesystem::create_directory(t + "/dir");
  constexpr auto kFile = OptionValueKind::kOutputFile;
  constexpr auto kDir = OptionValueKind::kOutputDirectory;
  const struct {
    std::string path;
    OptionValueKind kind;
    // The system's message in full; empty when the name can be created.
    std::string reason;
  } cases[] = {
      {t + "/new.json", kFile, ""},
      {t + "/file", kFile, ""},  // replaced
      {t + "/dir", kFile, "Is a directory"},
      {t + "/new/", kFile, "Is a directory"},
      {t + "/missing/new.json", kFile, "No such file or directory"},
      {t + "/file/new.json", kFile, "Not a directory"},
      {t + "/dir", kDir, ""},
      {t + "/dir/", kDir, ""},
      {t + "/newdir", kDir, ""},
      {t + "/file", kDir, "Not a directory"},
      {t + "/missing/newdir", kDir, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CannotCreateReason(c.path, c.kind), c.reason);
  }
  // Neither new.json nor newdir is here, though both got an empty reason: the check answers
  // without creating anything, and a name it created and left behind would show up in this list.
  EXPECT_EQ(test_support::DirectoryNames(t), (std::vector<std::string>{"dir", "file"}));
}

}  // namespace
}  // namespace appdb
