// The dbexport program's command line: --help and --version touch nothing
// and end with 0, bad arguments give the usage on standard error and 2,
// missing databases 2, and the progress line goes to standard error only
// when the caller asks for it (the program: when it is a terminal).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dbexport/export_run.h"
#include "tests/dbexport/export_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace dbexport_test {
namespace {

constexpr const char* kProgram = CORVANE_BINARY_DIR "/dbexport/dbexport";

TEST(ProgramTest, HelpAndVersionTouchNothing) {
  test_support::TempDir temp;
  ASSERT_TRUE(temp.Make("/tmp/dbexport_program_XXXXXX"));
  test_support::ChildResult run = test_support::RunProgram(kProgram, {"--help"}, temp.path(), "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output.rfind("Usage: dbexport --sqlite OUT.db", 0), 0u) << run.output;
  EXPECT_NE(run.output.find("Exit codes:\n  0  exported"), std::string::npos);
  run = test_support::RunProgram(kProgram, {"--sqlite", "x.db", "--version"}, temp.path(), "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "dbexport 1.0\n");
  EXPECT_EQ(test_support::DirectoryNames(temp.path()), std::vector<std::string>{});
}

TEST(ProgramTest, BadArgumentsGiveTheUsageAndExitCode2) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{}, "give one of --sqlite OUT.db, --csv DIR2, --jsonl DIR2"},
      {{"--sqlite"}, "--sqlite needs a value"},
      {{"--sqlite", "a.db", "--csv", "d"}, "give one of --sqlite, --csv, --jsonl"},
      {{"--csv", "d", "--layout"}, "--layout needs a value"},
      {{"--jsonl", "d", "--fast"}, "unknown option --fast"},
      {{"--jsonl", "d", "one", "two"}, "one data directory at most"},
  };
  for (const Case& c : cases) {
    const ExportRun run = Export(c.args);
    EXPECT_EQ(run.exitCode, dbexport::kExitCannotRun);
    EXPECT_EQ(run.err, std::string("dbexport: ") + c.error +
                           "\nTry 'dbexport --help' for more information.\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST(ProgramTest, MissingOrForeignDatabasesCannotBeExported) {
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

// The progress line, drawn on standard error (here a file) and erased at
// the end of each store.
TEST(ProgramTest, ProgressIsDrawnAndErasedOnStandardError) {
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
  dbexport::ExportOptions options;
  options.target = temp.path() + "/x.db";
  options.dir = data;
  options.progress = true;
  std::FILE* out = std::tmpfile();
  const int code = dbexport::RunExport(options, out, out);
  std::fclose(out);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  EXPECT_EQ(code, dbexport::kExitExported);
  const test_support::Bytes b = test_support::ReadFileBytes(log);
  EXPECT_EQ(std::string(b.begin(), b.end()),
            "\rCUSTDB: 0 of 4 records (0%)\033[K\r\033[K"
            "\rACTDB: 0 of 7 records (0%)\033[K\r\033[K");
}

}  // namespace
}  // namespace dbexport_test
