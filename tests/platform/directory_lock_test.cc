// The lock of a data directory: exclusive and shared holders, a second
// holder refused at once, the lock gone with its holder, no file made in
// the directory, and the DOS error of a directory that cannot be opened.
#include "platform/directory_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dos_calls.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::DirectoryLock;
using Mode = platform::DirectoryLock::Mode;

class DirectoryLockTest : public test_support::FreshStateTest {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.MakeAndEnter("/tmp/dirlock-XXXXXX")); }
  test_support::TempDir temp_;
};

TEST_F(DirectoryLockTest, SecondHolderIsRefusedUnlessBothAreShared) {
  struct Case {
    Mode first;
    Mode second;
    int answer;
  };
  const Case cases[] = {
      {Mode::kExclusive, Mode::kExclusive, platform::kDosSharingViolation},
      {Mode::kExclusive, Mode::kShared, platform::kDosSharingViolation},
      {Mode::kShared, Mode::kExclusive, platform::kDosSharingViolation},
      {Mode::kShared, Mode::kShared, platform::kDosOk},
  };
  for (const Case& c : cases) {
    DirectoryLock first;
    ASSERT_EQ(first.Acquire(".", c.first), platform::kDosOk);
    DirectoryLock second;
    EXPECT_EQ(second.Acquire(temp_.path(), c.second), c.answer);
  }
}

TEST_F(DirectoryLockTest, LockGoesWithItsHolder) {
  auto first = std::make_unique<DirectoryLock>();
  ASSERT_EQ(first->Acquire(".", Mode::kExclusive), platform::kDosOk);
  DirectoryLock second;
  EXPECT_EQ(second.Acquire(".", Mode::kExclusive), platform::kDosSharingViolation);
  first.reset();
  EXPECT_EQ(second.Acquire(".", Mode::kExclusive), platform::kDosOk);
  // Acquiring again lets the lock held before go first.
  EXPECT_EQ(second.Acquire(".", Mode::kShared), platform::kDosOk);
  DirectoryLock third;
  EXPECT_EQ(third.Acquire(".", Mode::kShared), platform::kDosOk);
}

// Another process, as a second program would be: refused while the lock is
// held here, and its lock ends with it.
TEST_F(DirectoryLockTest, AnotherProcessIsRefusedAndItsLockEndsWithIt) {
  auto held = std::make_unique<DirectoryLock>();
  ASSERT_EQ(held->Acquire(".", Mode::kExclusive), platform::kDosOk);
  const auto acquireInChild = [](Mode mode) {
    return test_support::RunInChild(
        [mode] {
          static DirectoryLock lock;  // the child ends without releasing it
          _exit(lock.Acquire(".", mode));
        },
        0);
  };
  EXPECT_EQ(acquireInChild(Mode::kShared).exitCode, platform::kDosSharingViolation);
  held.reset();
  EXPECT_EQ(acquireInChild(Mode::kExclusive).exitCode, platform::kDosOk);
  DirectoryLock after;
  EXPECT_EQ(after.Acquire(".", Mode::kExclusive), platform::kDosOk);
}

TEST_F(DirectoryLockTest, NoFileAppearsInTheDirectory) {
  test_support::WriteFileText("CUSTDB._DA", "x");
  DirectoryLock lock;
  ASSERT_EQ(lock.Acquire(".", Mode::kExclusive), platform::kDosOk);
  EXPECT_EQ(test_support::DirectoryNames(), std::vector<std::string>{"CUSTDB._DA"});
}

TEST_F(DirectoryLockTest, DirectoryThatCannotBeOpenedGivesItsDosError) {
  test_support::WriteFileText("plain", "x");
  DirectoryLock lock;
  EXPECT_EQ(lock.Acquire("missing", Mode::kExclusive), platform::kDosFileNotFound);
  EXPECT_EQ(lock.Acquire("plain", Mode::kExclusive), platform::kDosPathNotFound);
  EXPECT_EQ(lock.Acquire("missing/deeper", Mode::kExclusive), platform::kDosPathNotFound);
}

}  // namespace
