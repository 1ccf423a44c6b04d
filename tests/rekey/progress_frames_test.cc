// rekey's progress as an operator sees it, on a real pseudo-terminal of
// 100x30, 80x25 and 40x20: frames of the screen taken every 0.1 s during a
// rebuild of 100,000 customers show the progress on the last row in most
// of them (the dialogue's progress marks scroll above it), the summary fits
// the width, and every kind of end (normal, a failed rebuild, a signal, a
// console that fails) gives the terminal back: the whole screen scrolls
// again, the last row is empty, the cursor is shown and where the dialogue
// left it, echo and line input are on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/rekey/rekey_fixture.h"
#include "tests/support/program_paths.h"
#include "tests/support/screen.h"
#include "tests/support/terminal.h"

namespace rekey_test {
namespace {

using Clock = std::chrono::steady_clock;

struct Size {
  int rows;
  int columns;
};

class ProgressFramesTest : public RekeyTest, public ::testing::WithParamInterface<Size> {
 protected:
  void SetUp() override {
    RekeyTest::SetUp();
    ASSERT_EQ(test_support::RunProgram(test_support::kSampledbPath, {dir() + "/db", "100000"},
                                       dir(), "")
                  .exitCode,
              0);
    const Size size = GetParam();
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(size.rows);
    ws.ws_col = static_cast<unsigned short>(size.columns);
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
    RekeyTest::TearDown();
  }

  // Starts rekey --yes (and extra) on the terminal (standard output on the
  // descriptor output when one is given: a console that fails once it is
  // closed).
  pid_t Start(int output = -1, const char* extra = nullptr) {
    const std::string data = dir() + "/db";
    const pid_t pid = fork();
    if (pid == 0) {
      close(master_);
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 2);
      dup2(output >= 0 ? output : slave_, 1);
      for (int fd = 3; fd < 256; ++fd) close(fd);  // the test's ends of pipes among them
      if (extra != nullptr) {
        execl(kRekeyPath, kRekeyPath, "--yes", extra, data.c_str(), static_cast<char*>(nullptr));
      }
      execl(kRekeyPath, kRekeyPath, "--yes", data.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  // Reads the terminal into the screen until the program ended and nothing
  // more comes, taking a frame every 0.1 s; stop is called with the screen
  // after each read and may end the program (answers true once it did).
  struct Frame {
    std::vector<std::string> rows;
    size_t shown;  // the length of the transcript then
  };
  int Watch(pid_t pid, test_support::Screen& screen, std::vector<Frame>* frames,
            const std::function<bool(const test_support::Screen&)>& stop = {}) {
    auto next = Clock::now() + std::chrono::milliseconds(100);
    const auto limit = Clock::now() + std::chrono::seconds(120);
    int status = -1;
    bool stopped = false;
    while (Clock::now() < limit) {
      pollfd p{master_, POLLIN, 0};
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
      if (poll(&p, 1, wait.count() > 0 ? static_cast<int>(wait.count()) : 0) > 0) {
        char chunk[4096];
        const ssize_t n = read(master_, chunk, sizeof chunk);
        if (n > 0) {
          transcript_.append(chunk, static_cast<size_t>(n));
          screen.Feed(std::string_view(chunk, static_cast<size_t>(n)));
          if (stop && !stopped) stopped = stop(screen);
          continue;
        }
      }
      if (Clock::now() >= next) {
        if (frames != nullptr) frames->push_back({screen.Rows(), transcript_.size()});
        next += std::chrono::milliseconds(100);
      }
      if (status < 0) {
        int s = 0;
        if (waitpid(pid, &s, WNOHANG) == pid) status = s;
      } else if (p.revents == 0) {
        break;  // ended, and nothing came within a frame's time
      }
    }
    return status;
  }

  // The terminal as the end must leave it.
  void ExpectTerminalGivenBack(const test_support::Screen& screen) {
    EXPECT_EQ(screen.regionTop(), 0);
    EXPECT_EQ(screen.regionBottom(), screen.rows() - 1);
    EXPECT_TRUE(screen.cursorShown());
    EXPECT_FALSE(screen.alternate());
    // No progress is left on the last row.
    EXPECT_FALSE(ShowsProgress(screen.Row(screen.rows() - 1))) << screen.Row(screen.rows() - 1);
    termios mode{};
    ASSERT_EQ(tcgetattr(slave_, &mode), 0);
    EXPECT_NE(mode.c_lflag & ECHO, 0u);
    EXPECT_NE(mode.c_lflag & ICANON, 0u);
  }

  static bool ShowsProgress(const std::string& row) {
    return (row.starts_with("CUSTDB ") || row.starts_with("ACTDB ")) &&
           (row.find("copying") != std::string::npos || row.find("keys") != std::string::npos);
  }

  int master_ = -1;
  int slave_ = -1;
  std::string transcript_;
  const std::string platform_end_ = "\x1b" "7\x1b[r\x1b[999;1H\x1b[2K\x1b" "8";
};

TEST_P(ProgressFramesTest, TheProgressIsSeenInMostFramesAndTheSummaryFits) {
  const Size size = GetParam();
  test_support::Screen screen(size.rows, size.columns);
  std::vector<Frame> frames;
  const pid_t pid = Start();
  ASSERT_GT(pid, 0);
  const int status = Watch(pid, screen, &frames);
  ASSERT_TRUE(WIFEXITED(status)) << transcript_;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The frames of the rebuilds: from the first after "Processing
  // customers" was shown to the first after the end of the dialogue.
  const size_t begin = transcript_.find("Processing customers");
  const size_t end = transcript_.find("Customers and Activities rebuilt.");
  ASSERT_NE(end, std::string::npos);
  int during = 0;
  int withProgress = 0;
  for (const Frame& f : frames) {
    if (f.shown <= begin) continue;
    if (f.shown > end) break;
    const std::vector<std::string>& frame = f.rows;
    ++during;
    if (ShowsProgress(frame.back())) ++withProgress;
    // The progress is on the last row only, cut to the width.
    for (size_t r = 0; r + 1 < frame.size(); ++r) EXPECT_FALSE(ShowsProgress(frame[r])) << frame[r];
    EXPECT_LT(frame.back().size(), static_cast<size_t>(size.columns));
  }
  RecordProperty("frames", during);
  RecordProperty("framesWithProgress", withProgress);
  EXPECT_GE(during, 3);
  EXPECT_GT(withProgress * 10, during * 6) << withProgress << " of " << during;

  // The summary: every line fits the width, no number stands alone.
  const size_t from = transcript_.find("Summary of the rebuild:");
  ASSERT_NE(from, std::string::npos) << transcript_;
  const std::string summary = transcript_.substr(from, transcript_.find(platform_end_, from) - from);
  size_t at = 0;
  const std::regex alone("^ *[0-9,]+ *$");
  while (at < summary.size()) {
    size_t end = summary.find("\r\n", at);
    if (end == std::string::npos) end = summary.size();
    const std::string line = summary.substr(at, end - at);
    EXPECT_LT(line.size(), static_cast<size_t>(size.columns)) << line;
    EXPECT_FALSE(std::regex_match(line, alone)) << line;
    at = end + 2;
  }
  EXPECT_NE(summary.find("records kept"), std::string::npos) << summary;
  ExpectTerminalGivenBack(screen);
}

TEST_P(ProgressFramesTest, EveryKindOfEndGivesTheTerminalBack) {
  const Size size = GetParam();
  {
    SCOPED_TRACE("a signal during the copy");
    test_support::Screen screen(size.rows, size.columns);
    transcript_.clear();
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    const int status = Watch(pid, screen, nullptr, [&](const test_support::Screen& s) {
      if (!ShowsProgress(s.Row(size.rows - 1))) return false;
      kill(pid, SIGTERM);
      return true;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_TRUE(transcript_.ends_with(platform_end_));
    ExpectTerminalGivenBack(screen);
  }
  {
    SCOPED_TRACE("a failed rebuild (the activity data file is missing)");
    // The interrupted run above is resumed; the activities cannot be (the
    // run is forced to go on without their data file).
    unlink((dir() + "/db/ACTDB._DA").c_str());
    test_support::Screen screen(size.rows, size.columns);
    transcript_.clear();
    const pid_t pid = Start(-1, "--force");
    ASSERT_GT(pid, 0);
    const int status = Watch(pid, screen, nullptr);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 49);
    EXPECT_NE(transcript_.find("Rebuild of ACTDB failed"), std::string::npos) << transcript_;
    EXPECT_NE(transcript_.find(platform_end_), std::string::npos);
    ExpectTerminalGivenBack(screen);
  }
  {
    SCOPED_TRACE("a console that fails during the run (standard output closed)");
    ASSERT_EQ(test_support::RunProgram(test_support::kSampledbPath, {dir() + "/db2", "100000"},
                                       dir(), "")
                  .exitCode,
              0);
    std::filesystem::remove_all(dir() + "/db");
    std::filesystem::rename(dir() + "/db2", dir() + "/db");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    test_support::Screen screen(size.rows, size.columns);
    transcript_.clear();
    const pid_t pid = Start(out[1]);
    ASSERT_GT(pid, 0);
    close(out[1]);
    std::string dialogue;
    ASSERT_TRUE(test_support::ReadUntil(out[0], dialogue, "Processing customers")) << dialogue;
    // The rebuild runs with its progress on the terminal: the console goes.
    const int status = Watch(pid, screen, nullptr, [&](const test_support::Screen& s) {
      if (!ShowsProgress(s.Row(s.rows() - 1))) return false;
      close(out[0]);
      return true;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    EXPECT_NE(transcript_.find(platform_end_), std::string::npos);
    ExpectTerminalGivenBack(screen);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProgressFramesTest,
                         ::testing::Values(Size{30, 100}, Size{25, 80}, Size{20, 40}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.columns) + "x" +
                                  std::to_string(info.param.rows);
                         });

}  // namespace
}  // namespace rekey_test
