// The dbexport program's command line: --help and --version touch nothing
// and end with 0, bad arguments give the usage on standard error and 2,
// missing databases 2, and the progress line's words (drawn only while
// standard error is a terminal).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "appdb/command_line.h"
#include "dbexport/export_run.h"
#include "dbexport/progress.h"
#include "platform/status_line.h"
#include "tests/dbexport/export_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/program_paths.h"
#include "tests/support/temp_dir.h"

namespace dbexport_test {
namespace {

using test_support::kDbexportPath;

using ProgramTest = test_support::FreshStateTest;

TEST_F(ProgramTest, HelpAndVersionTouchNothing) {
  test_support::TempDir temp;
  ASSERT_TRUE(temp.Make("/tmp/dbexport_program_XXXXXX"));
  test_support::ChildResult run = test_support::RunProgram(kDbexportPath, {"--help"}, temp.path(), "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output.rfind("Usage: dbexport [--sqlite OUT.db] [--csv DIR2] [--jsonl DIR2] "
                             "[--layout FILE] [--replace] [--force] [DIRECTORY]\n",
                             0),
            0u)
      << run.output;
  EXPECT_NE(run.output.find("Exit codes:\n  0    exported"), std::string::npos) << run.output;
  run = test_support::RunProgram(kDbexportPath, {"--sqlite", "x.db", "--version"}, temp.path(), "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "dbexport (Corvane database programs) " +
                            std::string(appdb::SuiteVersion()) + "\nCorvane Database Export\n");
  EXPECT_EQ(test_support::DirectoryNames(temp.path()), std::vector<std::string>{});
}

TEST_F(ProgramTest, BadArgumentsGiveTheUsageAndExitCode2) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{}, "give one of --sqlite OUT.db, --csv DIR2, --jsonl DIR2"},
      {{"--sqlite"}, "option '--sqlite' needs a OUT.db"},
      {{"--sqlite", "a.db", "--csv", "d"}, "give one of --sqlite, --csv, --jsonl"},
      {{"--csv", "d", "--layout"}, "option '--layout' needs a FILE"},
      {{"--jsonl", "d", "--fast"}, "unknown option '--fast'"},
      {{"--jsonl", "d", "one", "two"}, "only one data directory may be given (also got 'two')"},
      {{"--force=yes", "--csv", "d"}, "option '--force' takes no value"},
  };
  for (const Case& c : cases) {
    const ExportRun run = Export(c.args);
    EXPECT_EQ(run.exitCode, dbexport::kExitCannotRun);
    EXPECT_EQ(run.err, std::string("dbexport: ") + c.error +
                           "\nUsage: dbexport [--sqlite OUT.db] [--csv DIR2] [--jsonl DIR2] "
                           "[--layout FILE] [--replace] [--force] [DIRECTORY]\n"
                           "Try 'dbexport --help' for more.\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(ProgramTest, MissingOrForeignDatabasesCannotBeExported) {
  test_support::TempDir temp;
  ASSERT_TRUE(temp.Make("/tmp/dbexport_program_XXXXXX"));
  const std::string data = temp.path() + "/data";
  ASSERT_EQ(::mkdir(data.c_str(), 0777), 0);
  ExportRun run = Export({"--sqlite", temp.path() + "/x.db", data});
  EXPECT_EQ(run.exitCode, dbexport::kExitCannotRun);
  EXPECT_EQ(run.err, "dbexport: " + data + "/CUSTDB._DA: No such file or directory\n");

  MakeFixtureDatabase(data);
  // The activity files under the customer names: not a customer database.
  ASSERT_EQ(::rename((data + "/ACTDB._DA").c_str(), (data + "/CUSTDB._DA").c_str()), 0);
  ASSERT_EQ(::rename((data + "/ACTDB._IX").c_str(), (data + "/CUSTDB._IX").c_str()), 0);
  run = Export({"--sqlite", temp.path() + "/x.db", data});
  EXPECT_EQ(run.exitCode, dbexport::kExitCannotRun);
  EXPECT_EQ(run.err, "dbexport: CUSTDB in " + data +
                         " is not the customer database (record length 512, 2 keys)\n");
  EXPECT_EQ(test_support::DirectoryNames(temp.path()), std::vector<std::string>{"data"});
}

// The progress line: its words, and nothing of it when standard error is
// no terminal (here a file), even with progress asked for.
TEST_F(ProgramTest, ProgressLineAndNothingOfItOnAFile) {
  EXPECT_EQ(dbexport::ProgressText("CUSTDB", 12345, 1000000, 0, -1),
            "CUSTDB exporting: 12,345 of 1,000,000 (1%)");
  EXPECT_EQ(dbexport::ProgressText("ACTDB", 250000, 500000, 52000.4, 4.8),
            "ACTDB exporting: 250,000 of 500,000 (50%), 52,000/s, 0:05 left");
  EXPECT_EQ(dbexport::ProgressText("ACTDB", 0, 0, 0, 3725),
            "ACTDB exporting: 0 of 0 (100%), 1:02:05 left");

  test_support::TempDir temp;
  ASSERT_TRUE(temp.Make("/tmp/dbexport_program_XXXXXX"));
  const std::string data = temp.path() + "/data";
  ASSERT_EQ(::mkdir(data.c_str(), 0777), 0);
  MakeFixtureDatabase(data);
  const std::string log = temp.path() + "/stderr";
  const int saved = ::dup(STDERR_FILENO);
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  platform::ResetStatusLine();
  dbexport::ExportOptions options;
  options.target = temp.path() + "/x.db";
  options.dir = data;
  options.progress = true;
  std::FILE* out = std::tmpfile();
  const int code = dbexport::RunExport(options, out, out);
  std::fclose(out);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  platform::ResetStatusLine();
  EXPECT_EQ(code, dbexport::kExitExported);
  EXPECT_EQ(test_support::ReadFileBytes(log), test_support::Bytes{});
}

}  // namespace
}  // namespace dbexport_test
