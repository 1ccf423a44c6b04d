// What the README says that can be checked without running the whole job
// (the demo checks the job itself, tools/install_test.sh the installation):
// every option it names is an option of a program of the product (or of the
// build tools it shows), every script and program it names is there, and the
// demo builds every program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <set>
#include <string>

#include "tests/product/manual_pages.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"

namespace product_test {
namespace {

using ReadmeTest = test_support::FreshStateTest;

std::string SourceFile(const std::string& name) {
  const test_support::Bytes bytes =
      test_support::ReadFileBytes(std::string(CORVANE_SOURCE_DIR) + "/" + name);
  return std::string(bytes.begin(), bytes.end());
}

bool Executable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

TEST_F(ReadmeTest, EveryOptionItNamesIsAnOptionOfAProgram) {
  const std::string readme = SourceFile("README.md");
  ASSERT_FALSE(readme.empty());
  std::set<std::string> options;
  for (const std::string& program : ProductPrograms()) {
    const test_support::ChildResult run = test_support::RunProgram(
        std::string(CORVANE_BINARY_DIR) + "/" + program + "/" + program, {"--help"}, "/", "");
    for (const std::string& o : HelpOptions(run.output)) options.insert(o);
  }
  // The build tools' own options the README shows (cmake, ctest, gtest,
  // tools/setup.sh).
  for (const char* tool : {"--build", "--install", "--prefix", "--preset", "--target",
                           "--workflow", "--gtest_shuffle", "--fuzz"}) {
    options.insert(tool);
  }
  const std::regex option(R"((^|[\s`(\[])(--[a-z][a-z0-9_-]*))");
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), option);
       it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(options.count((*it)[2])) << "the README names " << (*it)[2]
                                         << ", which no program's --help shows";
  }
}

TEST_F(ReadmeTest, EveryScriptAndProgramItNamesIsThere) {
  const std::string readme = SourceFile("README.md");
  const std::regex tool(R"(tools/[a-z_-]+\.sh)");
  int tools = 0;
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), tool);
       it != std::sregex_iterator(); ++it, ++tools) {
    EXPECT_TRUE(Executable(std::string(CORVANE_SOURCE_DIR) + "/" + it->str())) << it->str();
  }
  EXPECT_GT(tools, 0);
  const std::regex built(R"(build/default/([a-z_]+)/([a-z_]+))");
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), built);
       it != std::sregex_iterator(); ++it) {
    const std::string folder = (*it)[1];
    struct stat st;
    // The benchmarks are there when the build makes them.
    if (folder == "bench" &&
        ::stat((std::string(CORVANE_BINARY_DIR) + "/bench").c_str(), &st) != 0) {
      continue;
    }
    EXPECT_TRUE(Executable(std::string(CORVANE_BINARY_DIR) + "/" + folder + "/" +
                           std::string((*it)[2])))
        << it->str();
  }
  for (const std::string& program : ProductPrograms()) {
    EXPECT_NE(readme.find("`" + program + "`"), std::string::npos)
        << "the README does not name " << program;
  }
}

// "builds every program": the demo's build names each program of the product.
TEST_F(ReadmeTest, TheDemoBuildsEveryProgram) {
  const std::string demo = SourceFile("tools/demo.sh");
  const size_t build = demo.find("cmake --build --preset default --target");
  ASSERT_NE(build, std::string::npos);
  const std::string targets = demo.substr(build, demo.find('\n', build) - build) + " ";
  for (const std::string& program : ProductPrograms()) {
    EXPECT_NE(targets.find(" " + program + " "), std::string::npos) << program;
  }
}

}  // namespace
}  // namespace product_test
