// The states a rebuild interrupted in its copy phase or its key phase
// leaves (a kill after a write, as the resume tests interrupt it) seen by
// the checking programs: dbcheck reports the rebuild in progress as the
// store's one finding (where its records are and how many live ones,
// exit code 1) and never the half-built files' counts; dbexport refuses it
// in the same words with nothing written, and with --force exports the
// store from where its records are, as many rows as the finished rebuild
// gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/rekey/rebuild_runs.h"
#include "tests/rekey/rekey_fixture.h"

namespace rekey_test {
namespace {

using InterruptedStatesTest = RekeyTest;
using test_support::kDbexportPath;

// Lines of a JSON Lines file: its rows.
int64_t Rows(const std::string& path) {
  std::ifstream in(path);
  int64_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

TEST_F(InterruptedStatesTest, EachIsNamedByDbcheckAndRefusedOrExportedWholeByDbexport) {
  const OldDatabases old = MakeOldDatabases(120, 37, 70);
  const std::string ref = dir() + "/ref";
  std::filesystem::create_directory(ref);
  WriteFileBytes(ref + "/CUSTDB._DA", old.customers);
  WriteFileBytes(ref + "/ACTDB._DA", old.activities);
  const std::string phases = dir() + "/phases";
  ASSERT_EQ(RunProgram(kDriverPath, {"--phase-writes", phases}, ref, "y\n").exitCode, 0);
  const std::vector<int64_t> at = PhaseStarts(phases);
  ASSERT_EQ(at.size(), 8u);
  // The rows a finished rebuild gives.
  ASSERT_EQ(RunProgram(kDbexportPath, {"--jsonl", dir() + "/ref-out", ref}, dir(), "").exitCode, 0);
  const int64_t customers = Rows(dir() + "/ref-out/customers.jsonl");
  const int64_t activities = Rows(dir() + "/ref-out/activities.jsonl");
  ASSERT_GT(customers, 100);
  ASSERT_GT(activities, 60);

  struct Point {
    int64_t write;       // killed after this write
    const char* store;
    const char* table;
    int64_t rows;        // the rows the store's table must get
    std::string finding;  // dbcheck's line, up to the count
  };
  const Point points[] = {
      {at[0] + 1, "CUSTDB", "customers", customers,
       "CUSTDB: a rebuild in progress: its records are in CUSTDB._SA (119 live records found "
       "there), not in the half-built CUSTDB._DA; rekey finishes the rebuild\n"},
      {(at[2] + at[3]) / 2, "CUSTDB", "customers", customers,
       "CUSTDB: a rebuild in progress: its records are in CUSTDB._DA (119 live records found "
       "there), complete but still marked not closed, the rebuild cut in its key phase; rekey "
       "finishes the rebuild\n"},
      {at[4] + 1, "ACTDB", "activities", activities,
       "ACTDB: a rebuild in progress: its records are in ACTDB._SA ("},
      {(at[6] + at[7]) / 2, "ACTDB", "activities", activities,
       "ACTDB: a rebuild in progress: its records are in ACTDB._DA ("},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(std::string(p.store) + " killed after write " + std::to_string(p.write));
    const std::string run = dir() + "/run" + std::to_string(p.write);
    std::filesystem::create_directory(run);
    WriteFileBytes(run + "/CUSTDB._DA", old.customers);
    WriteFileBytes(run + "/ACTDB._DA", old.activities);
    ASSERT_EQ(RunProgram(kDriverPath, {"--write-fault", std::to_string(p.write), "stop"}, run,
                         "y\n")
                  .exitCode,
              137);
    // Killed in the customers' rebuild, the activities are as the old
    // application left them (no index file): the finished ones take their
    // place, so that the check's verdict is the customers'.
    if (std::string(p.store) == "CUSTDB") {
      for (const char* f : {"/ACTDB._DA", "/ACTDB._IX"}) {
        std::filesystem::copy_file(ref + f, run + f,
                                   std::filesystem::copy_options::overwrite_existing);
      }
    }

    const RunResult check = RunProgram(kDbcheckPath, {}, run, "");
    EXPECT_EQ(check.exitCode, 1) << check.output;
    const size_t line = check.output.find(p.finding);
    ASSERT_NE(line, std::string::npos) << check.output;
    // The store's one line: none of the half-built files' counts or damage.
    const std::string own = check.output.substr(line, check.output.find('\n', line) + 1 - line);
    EXPECT_EQ(check.output.find(std::string(p.store) + ": "), line) << check.output;
    EXPECT_EQ(own.find("half-built") == std::string::npos, own.find("key phase") != std::string::npos);
    const RunResult json = RunProgram(kDbcheckPath, {"--json"}, run, "");
    EXPECT_NE(json.output.find("\"kind\": \"rebuild-in-progress\""), std::string::npos);
    EXPECT_NE(json.output.find("\"rebuildInProgress\": {\"recordsIn\": \"" + std::string(p.store) +
                               (own.find("half-built") != std::string::npos ? "._SA" : "._DA")),
              std::string::npos)
        << json.output;

    const std::string out = dir() + "/out" + std::to_string(p.write);
    const RunResult refused = RunProgram(kDbexportPath, {"--jsonl", out, run}, dir(), "");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.errors.find("dbexport: " + p.finding.substr(0, p.finding.size() - 1)),
              std::string::npos)
        << refused.errors;
    EXPECT_NE(refused.errors.find("nothing was written"), std::string::npos);
    EXPECT_FALSE(FileThere(out)) << "an output was written";

    const RunResult forced = RunProgram(kDbexportPath, {"--force", "--jsonl", out, run}, dir(), "");
    EXPECT_TRUE(forced.exitCode == 0 || forced.exitCode == 3) << forced.errors;
    const std::string file = std::string(p.store) + (own.find("half-built") != std::string::npos
                                                         ? "._SA"
                                                         : "._DA");
    EXPECT_NE(forced.errors.find("--force: exported from " + file +
                                 ", read as the rebuild reads it"),
              std::string::npos)
        << forced.errors;
    EXPECT_EQ(Rows(out + "/" + p.table + ".jsonl"), p.rows);
    std::filesystem::remove_all(out);
  }
}

}  // namespace
}  // namespace rekey_test
