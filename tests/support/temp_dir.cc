// A fresh temporary directory for one test (see temp_dir.h).
#include "tests/support/temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace test_support {

::testing::AssertionResult TempDir::Make(std::string pattern) {
  // mkdtemp fills in the XXXXXX in place, so pattern must be a writable copy, and path_ is set
  // only once the directory exists.
  if (mkdtemp(pattern.data()) == nullptr) {
    return ::testing::AssertionFailure() << "mkdtemp " << pattern << " failed";
  }
  path_ = pattern;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TempDir::MakeAndEnter(std::string pattern) {
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) {
    return ::testing::AssertionFailure() << "no working directory";
  }
  previous_ = here;
  ::testing::AssertionResult made = Make(std::move(pattern));
  if (!made) return made;
  if (chdir(path_.c_str()) != 0) {
    return ::testing::AssertionFailure() << "cannot enter " << path_;
  }
  return ::testing::AssertionSuccess();
}

void TempDir::Leave() {
  // Going back comes first, since a relative path_ only resolves from there. Clearing both names
  // makes a second call, such as the destructor's, do nothing.
  if (!previous_.empty()) (void)chdir(previous_.c_str());
  previous_.clear();
  if (!path_.empty()) {
    // With an error code remove_all reports a failure without throwing.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  path_.clear();
}

}  // namespace test_support
