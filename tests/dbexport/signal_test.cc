// dbexport stopped by a signal: the built program, exporting a sample
// database, is held (SIGSTOP) once its temporary files are there and then
// given SIGINT, SIGTERM or SIGHUP. It must end as the signal ends a program
// (killed by it), leave no temporary file and no output, remove an output
// directory it made, keep one that was there, and change nothing in the
// data directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "tests/dbexport/export_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/directory_snapshot.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/program_paths.h"
#include "tests/support/temp_dir.h"

namespace dbexport_test {
namespace {

bool HoldsTemporaryFile(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return false;  // not made yet
  for (const std::string& name : test_support::DirectoryNames(dir)) {
    if (name.find(".tmp-") != std::string::npos) return true;
  }
  return false;
}

class SignalTest : public test_support::FreshStateTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dirs_.Make("/tmp/dbexport_signal_XXXXXX", false));
    data_ = dirs_.data;
    out_ = dirs_.out;
    // A sample database large enough that the export runs for a while
    // (exported with --force: the sample's stores are damaged).
    const test_support::ChildResult made =
        test_support::RunProgram(test_support::kSampledbPath, {data_, "20000"}, "/", "");
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }

  // Runs the export, holds it once a temporary file is in `watched`, sends
  // the signal and lets it go on; answers its end.
  test_support::ChildResult StopWith(int signal, const std::vector<std::string>& args,
                                     const std::string& watched) {
    test_support::StartedProgram p =
        test_support::StartProgram(test_support::kDbexportPath, args, "/");
    EXPECT_GT(p.pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool held = false;
    while (!held && std::chrono::steady_clock::now() < deadline) {
      if (!HoldsTemporaryFile(watched)) {
        int status = 0;
        if (::waitpid(p.pid, &status, WNOHANG) == p.pid) {
          ADD_FAILURE() << "the export ended before a temporary file was seen";
          p.pid = -1;
          return {};
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        continue;
      }
      ::kill(p.pid, SIGSTOP);
      held = HoldsTemporaryFile(watched);
      if (!held) ::kill(p.pid, SIGCONT);
    }
    EXPECT_TRUE(held) << "no temporary file while the export was held";
    ::kill(p.pid, signal);
    ::kill(p.pid, SIGCONT);
    return test_support::FinishProgram(p, "");
  }

  ExportDirs dirs_;
  std::string data_, out_;
};

TEST_F(SignalTest, ASignalRemovesTheTemporaryFilesAndEndsTheProgram) {
  struct Case {
    int signal;
    const char* name;
    const char* format;
    const char* target;  // in out_
    bool madeByTheExport;
  };
  const Case cases[] = {
      {SIGINT, "SIGINT", "--csv", "/csv", true},
      {SIGTERM, "SIGTERM", "--sqlite", "/x.db", false},
      {SIGHUP, "SIGHUP", "--jsonl", "/j", false},
  };
  const auto before = test_support::Snapshot(data_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = out_ + c.target;
    const bool directory = std::string(c.format) != "--sqlite";
    if (directory && !c.madeByTheExport) ASSERT_EQ(::mkdir(target.c_str(), 0777), 0);
    const test_support::ChildResult run =
        StopWith(c.signal, {c.format, target, "--force", data_}, directory ? target : out_);
    EXPECT_FALSE(run.exited) << run.exitCode << "\n" << run.errors;
    EXPECT_EQ(run.signal, c.signal);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, std::string("dbexport: stopped by ") + c.name +
                              "; the files it was writing are removed\n");
    // No temporary file and no output; the directory the export made is
    // gone, one that was there stays (empty).
    if (directory && c.madeByTheExport) {
      EXPECT_FALSE(test_support::FileThere(target));
    } else if (directory) {
      EXPECT_EQ(test_support::DirectoryNames(target), std::vector<std::string>{});
    }
    std::vector<std::string> left = test_support::DirectoryNames(out_);
    std::erase(left, directory && !c.madeByTheExport ? c.target + 1 : "");
    EXPECT_EQ(left, std::vector<std::string>{});
  }
  EXPECT_TRUE(test_support::Snapshot(data_) == before) << "the data directory changed";
}

}  // namespace
}  // namespace dbexport_test
