// Shared helpers of the EMS tests (see ems_test_support.h).
#include "tests/ems/ems_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ems/ems_driver.h"
#include "ems/ems_heap.h"
#include "platform/ems_manager.h"

namespace ems_test {

std::vector<int> RecordedErrors;

bool RecordError(int code) {
  RecordedErrors.push_back(code);
  return false;
}

void TempDirTest::SetUp() {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  oldDir_ = cwd;
  std::string pattern = (std::filesystem::temp_directory_path() / "emsXXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  ASSERT_EQ(chdir(dir_.c_str()), 0);
}

void TempDirTest::TearDown() {
  if (!oldDir_.empty()) (void)chdir(oldDir_.c_str());
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

ChildResult RunInChild(const std::function<void()>& body) {
  ChildResult result;
  std::fflush(stdout);
  int fds[2];
  if (pipe(fds) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    body();
    std::fflush(stdout);
    _exit(99);
  }
  close(fds[1]);
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exited = WIFEXITED(status);
  result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
  return result;
}

void StartHeap(uint16_t managerPages, uint16_t leave) {
  ASSERT_TRUE(platform::InstallEmsManager(managerPages));
  ems::EMSHeapUnitStart();
  ems::ErrorHookProc = RecordError;
  RecordedErrors.clear();
  ems::EMSHeapStart(leave);
}

namespace {
constexpr uint8_t kCallerMark = 0xC0;
}

void CallerMapping::Install() {
  handle = ems::EmsAllocate(4);
  ASSERT_NE(handle, ems::kNoEmsHandle);
  for (uint8_t w = 0; w < 4; ++w) {
    ASSERT_TRUE(ems::EmsMap(handle, w, w));
    platform::EmsFrame()[w * platform::kEmsWindowSize] = kCallerMark + w;
  }
}

::testing::AssertionResult CallerMapping::Check() const {
  auto shown = platform::EmsCurrentMapping();
  for (int w = 0; w < 4; ++w) {
    if (shown[w] != platform::EmsWindowMapping{handle, w}) {
      return ::testing::AssertionFailure()
             << "window " << w << " shows handle " << shown[w].handle << " page "
             << shown[w].logicalPage;
    }
    if (platform::EmsFrame()[w * platform::kEmsWindowSize] != kCallerMark + w) {
      return ::testing::AssertionFailure() << "window " << w << " lost its bytes";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace ems_test
