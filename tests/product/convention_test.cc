// One command-line convention for every program: a data directory that is
// missing or a file ends with 2 and the system's reason on standard error;
// another program in the data directory is told on standard error (252, or
// 2 for dbcheck); a write error on standard output ends with 101; an output
// option that cannot be created is refused with 2 before the data directory
// is even locked; --version gives the one suite version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "appdb/command_line.h"
#include "platform/directory_lock.h"
#include "platform/dos_calls.h"
#include "tests/product/manual_pages.h"
#include "tests/product/product_programs.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/temp_dir.h"

namespace product_test {
namespace {

using test_support::ChildResult;

// Runs the product's programs as child processes and checks what they share at the command line:
// exit code, text on standard output and the start of standard error. Each test gets a fresh
// temporary directory with an empty data directory in it; tests that need real databases call
// MakeDatabases first. The programs come from the Programs() table, so most tests are one loop
// over it with a scoped trace naming the program. Refusal tests also compare directory listings,
// to show that a refused run left no new name behind.
class ConventionTest : public test_support::FreshStateTest {
 protected:
  void SetUp() override {
    FreshStateTest::SetUp();
    ASSERT_TRUE(temp_.Make("/tmp/product_convention_XXXXXX"));
    data_ = temp_.path() + "/data";
    std::filesystem::create_directory(data_);
  }
  // The data directory with both databases, empty and sound (made by
  // dbmake), and their export in.db beside it (for dbimport).
  void MakeDatabases() {
    // The steps build on each other: dbmake works in data_ with the message file already there,
    // and dbexport can only read databases that dbmake has made. The function stays void because
    // ASSERT_EQ returns from the function it stands in.
    std::filesystem::copy_file(CORVANE_SOURCE_DIR "/cvmsg.err", data_ + "/cvmsg.err");
    ASSERT_EQ(test_support::RunProgram(test_support::kDbmakePath, {"--yes", data_}, data_, "\n")
                  .exitCode,
              0);
    ASSERT_EQ(test_support::RunProgram(test_support::kDbexportPath,
                                       {"--sqlite", temp_.path() + "/in.db", data_}, data_, "")
                  .exitCode,
              0);
  }
  // Runs in temp_, not in data_, so a relative argument such as in.db means the export beside the
  // data directory. The one "y" line on standard input is there for a program that asks before it
  // works.
  ChildResult Run(const Program& p, std::vector<std::string> args) {
    return test_support::RunProgram(p.path, args, temp_.path(), "y\n");
  }
  // The program run with standard output on /dev/full.
  ChildResult RunIntoFullDevice(const Program& p, const std::vector<std::string>& args) {
    // The shell takes the first word after the command string as $0 and the rest as "$@", so the
    // program's path and arguments pass through quoted and unsplit. With exec the program replaces
    // the shell, and the exit code is its own. Only standard output is redirected, so standard
    // error still reaches the result.
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" >/dev/full", p.path};
    shell.insert(shell.end(), args.begin(), args.end());
    return test_support::RunProgram("/bin/sh", shell, temp_.path(), "y\n");
  }
  // Takes args by value, so appending the directory leaves the shared runArgs of the table
  // unchanged.
  static std::vector<std::string> With(std::vector<std::string> args, const std::string& last) {
    args.push_back(last);
    return args;
  }

  test_support::TempDir temp_;
  std::string data_;
};

// A program added to the product is added to the table of these tests.
TEST_F(ConventionTest, EveryProgramOfTheProductIsTested) {
  std::vector<std::string> tested;
  for (const Program& p : Programs()) tested.push_back(p.name);
  // Comparing vectors checks the order too: the table must follow CORVANE_PROGRAMS name by name,
  // not just hold the same names.
  EXPECT_EQ(tested, ProductPrograms());
}

TEST_F(ConventionTest, ADataDirectoryThatIsMissingOrAFileEndsWith2AndTheReason) {
  test_support::WriteFileText(temp_.path() + "/a-file", "x");
  const struct {
    std::string given;
    std::string reason;
  } cases[] = {{temp_.path() + "/missing", "No such file or directory"},
               {temp_.path() + "/a-file", "Not a directory"},
               {temp_.path() + "/a-file/below", "Not a directory"}};
  for (const Program& p : Programs()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(p.name + " " + c.given);
      const ChildResult run = Run(p, With(p.runArgs, c.given));
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_EQ(run.output, "");
      // Only the start is compared, so a program may print more lines after the reason.
      EXPECT_TRUE(run.errors.starts_with(p.name + ": cannot work in '" + c.given + "': " +
                                         c.reason + "\n"))
          << run.errors;
    }
  }
  // The path that was missing must not have been created by any of the runs.
  EXPECT_EQ(test_support::DirectoryNames(temp_.path()),
            (std::vector<std::string>{"a-file", "data"}));
}

TEST_F(ConventionTest, ADirectoryInUseIsToldOnStandardError) {
  MakeDatabases();
  // Listed before the lock is taken and compared while it is still held, so neither the lock nor a
  // refused program may add a name to the data directory.
  const std::vector<std::string> before = test_support::DirectoryNames(data_);
  platform::DirectoryLock other;
  ASSERT_EQ(other.Acquire(data_, platform::DirectoryLock::Mode::kExclusive), platform::kDosOk);
  for (const Program& p : Programs()) {
    SCOPED_TRACE(p.name);
    const ChildResult run = Run(p, With(p.runArgs, data_));
    EXPECT_EQ(run.exitCode, p.inUseCode);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(run.errors.starts_with(
        p.name + ": the data directory is in use by another program; nothing was "))
        << run.errors;
    // One newline in all: the message is a single line, with no usage text or second error after
    // it.
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  }
  EXPECT_EQ(test_support::DirectoryNames(data_), before);
  EXPECT_EQ(test_support::DirectoryNames(temp_.path()),
            (std::vector<std::string>{"data", "in.db"}));
}

TEST_F(ConventionTest, AWriteErrorOnStandardOutputEndsWith101) {
  MakeDatabases();
  for (const Program& p : Programs()) {
    SCOPED_TRACE(p.name);
    // No data directory is given here, so the lost text is the only thing that can fail.
    EXPECT_EQ(RunIntoFullDevice(p, {"--version"}).exitCode, 101);
    EXPECT_EQ(RunIntoFullDevice(p, {"--help"}).exitCode, 101);
  }
  // A whole run whose report is lost: dbmake's databases exist already
  // (its dialogue is lost at once), the others check, rebuild and export.
  for (const Program& p : Programs()) {
    SCOPED_TRACE(p.name);
    const ChildResult run = RunIntoFullDevice(p, With(p.runArgs, data_));
    EXPECT_EQ(run.exitCode, 101) << run.errors;
    // Standard error is still open, so the failure has to be told there and not by the exit code
    // alone.
    EXPECT_NE(run.errors, "");
  }
}

TEST_F(ConventionTest, AnOutputThatCannotBeCreatedIsRefusedBeforeAnythingIsRead) {
  MakeDatabases();
  test_support::WriteFileText(temp_.path() + "/a-file", "x");
  const std::vector<std::string> before = test_support::DirectoryNames(data_);
  // Held by another program: a refusal that came after the lock would be 252.
  platform::DirectoryLock other;
  ASSERT_EQ(other.Acquire(data_, platform::DirectoryLock::Mode::kExclusive), platform::kDosOk);
  // The two paths fail for different reasons: here the parent directory does not exist, while in
  // belowFile the parent is a regular file.
  const std::string missing = temp_.path() + "/missing/out";
  const std::string belowFile = temp_.path() + "/a-file/out";
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string refusal;
  } cases[] = {
      {"rekey", {"--yes", "--summary", missing}, "--summary: cannot create '" + missing +
                                                      "': No such file or directory"},
      {"rekey", {"--summary", temp_.path()}, "--summary: cannot create '" + temp_.path() +
                                                 "': Is a directory"},
      {"dbexport", {"--sqlite", missing}, "--sqlite: cannot create '" + missing +
                                               "': No such file or directory"},
      {"dbexport", {"--sqlite", belowFile}, "--sqlite: cannot create '" + belowFile +
                                                 "': Not a directory"},
      {"dbexport", {"--csv", temp_.path() + "/a-file"},
       "--csv: cannot create '" + temp_.path() + "/a-file': Not a directory"},
      {"dbexport", {"--jsonl", missing}, "--jsonl: cannot create '" + missing +
                                              "': No such file or directory"},
      {"dbimport", {"--sqlite", "in.db", "--summary", missing},
       "--summary: cannot create '" + missing + "': No such file or directory"},
      {"dbimport", {"--sqlite", "in.db", "--skip-duplicates", belowFile},
       "--skip-duplicates: cannot create '" + belowFile + "': Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args.back());
    // The result is dereferenced unchecked, so each program named in cases must also be in
    // Programs().
    const Program& p = *std::find_if(Programs().begin(), Programs().end(),
                                     [&](const Program& q) { return q.name == c.program; });
    const ChildResult run = Run(p, With(c.args, data_));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(run.errors.starts_with(c.program + ": " + c.refusal + "\n")) << run.errors;
  }
  EXPECT_EQ(test_support::DirectoryNames(data_), before);
  // No output was begun, and a-file, given as the target of --csv, is still there.
  EXPECT_EQ(test_support::DirectoryNames(temp_.path()),
            (std::vector<std::string>{"a-file", "data", "in.db"}));
}

TEST_F(ConventionTest, EveryVersionGivesTheOneSuiteVersion) {
  EXPECT_FALSE(appdb::SuiteVersion().empty());
  const std::string first =
      "(" + std::string(appdb::kSuiteName) + ") " + std::string(appdb::SuiteVersion()) + "\n";
  // Matched to Programs() by position: entry 0 belongs to the first program. A program added to
  // the table needs its line here at the same index, since the loop below reads
  // dialogueVersions[i] without a bounds check.
  const std::vector<std::string> dialogueVersions = {"Corvane Database Build, dialogue version 1.01\n",
                                                     "Corvane Database Fix, dialogue version 2.01\n",
                                                     "Corvane Database Check\n",
                                                     "Corvane Database Export\n",
                                                     "Corvane Database Import\n"};
  for (size_t i = 0; i < Programs().size(); ++i) {
    const Program& p = Programs()[i];
    SCOPED_TRACE(p.name);
    const ChildResult run = Run(p, {"--version"});
    EXPECT_EQ(run.exitCode, 0);
    // The whole output is compared: one line with the program's name, the suite name in brackets
    // and the version, then the program's own line, and nothing else.
    EXPECT_EQ(run.output, p.name + " " + first + dialogueVersions[i]);
  }
}

}  // namespace
}  // namespace product_test
