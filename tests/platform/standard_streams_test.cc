// Descriptors 0-2 closed at start are opened on /dev/null, in their own
// places, and open ones are left as they are.
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "tests/support/fresh_state_test.h"

namespace platform {
namespace {

// In a child: closes the descriptors, runs the call, and answers in its exit
// code a bit per descriptor that is /dev/null afterwards, plus 8 when a
// file opened next does not land on 0-2.
int NullDescriptorsAfter(const std::vector<int>& closed) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (int fd : closed) close(fd);
    OpenMissingStandardStreams();
    struct stat null;
    if (stat("/dev/null", &null) != 0) _exit(100);
    int bits = 0;
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat st;
      if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev) {
        bits |= 1 << fd;
      }
    }
    const int next = open("/dev/zero", O_RDONLY);
    if (next > 2) bits |= 8;
    _exit(bits);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using StandardStreamsTest = test_support::FreshStateTest;

TEST_F(StandardStreamsTest, ClosedDescriptorsGetTheNullDevice) {
  // The test's own 0-2 are whatever ctest gave it; only the closed ones are
  // known to become /dev/null, so the others are masked out.
  struct Case {
    std::vector<int> closed;
    int nullBits;
  };
  const Case cases[] = {{{0}, 1}, {{1}, 2}, {{2}, 4}, {{0, 2}, 5}, {{0, 1, 2}, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.closed));
    const int bits = NullDescriptorsAfter(c.closed);
    ASSERT_GE(bits, 0);
    EXPECT_EQ(bits & c.nullBits, c.nullBits);
    EXPECT_NE(bits & 8, 0);  // the next file is not a standard descriptor
  }
}

}  // namespace
}  // namespace platform
