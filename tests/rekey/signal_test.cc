// A run of rekey ended by a real SIGINT, SIGTERM or SIGHUP in each phase of
// each rebuild: the write under way and the record in hand are finished, one
// line on standard error names the signal, the store and phase, where the
// store's data is and that the next run resumes; the --summary JSON says
// "interrupted": true; the exit code is 128 + N; and the next run says that
// it resumes and ends as a whole run does.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/rekey/rekey_fixture.h"

namespace rekey_test {
namespace {

using SignalTest = RekeyTest;
using nlohmann::json;

bool WaitForFile(const std::string& name) {
  for (int i = 0; i < 3000; ++i) {
    if (access(name.c_str(), F_OK) == 0) return true;
    usleep(10000);
  }
  return false;
}

TEST_F(SignalTest, ASignalInEachPhaseEndsWithItsLineAndTheSummaryAndTheNextRunResumes) {
  struct Phase {
    const char* hold;   // the driver's option that holds the run there
    const char* nth;    // of which rebuild
    int store;          // index of the store in the summary
    const char* line;   // after "interrupted by SIG..."
    const char* dataIn;
  };
  const Phase phases[] = {
      {"--hold-in-copy", "1", 0,
       " while rebuilding CUSTDB (copying its records): The store's data is safe in CUSTDB._SA; "
       "running rekey again resumes the rebuild from it.\n",
       "CUSTDB._SA"},
      {"--hold-in-keys", "1", 0,
       " while rebuilding CUSTDB (building key 1 of 4): The store's data is in CUSTDB._DA; "
       "running rekey again rebuilds the store from it.\n",
       "CUSTDB._DA"},
      {"--hold-in-copy", "2", 1,
       " while rebuilding ACTDB (copying its records): The store's data is safe in ACTDB._SA; "
       "running rekey again resumes the rebuild from it.\n",
       "ACTDB._SA"},
      {"--hold-in-keys", "2", 1,
       " while rebuilding ACTDB (building key 1 of 2): The store's data is in ACTDB._DA; "
       "running rekey again rebuilds the store from it.\n",
       "ACTDB._DA"},
  };
  const std::pair<int, const char*> signals[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  int n = 0;
  for (const Phase& p : phases) {
    for (const auto& [signal, name] : signals) {
      SCOPED_TRACE(std::string(p.hold) + " " + p.nth + ", " + name);
      const std::string run = dir() + "/run" + std::to_string(n++);
      const std::string summary = run + ".json";
      std::filesystem::create_directory(run);
      WriteFileBytes(run + "/CUSTDB._DA", DataFile(DataHeader{}, Customers(30)));
      WriteFileBytes(run + "/ACTDB._DA", Activities(10, 30));
      test_support::StartedProgram started = test_support::StartProgram(
          kDriverPath, {p.hold, p.nth, "--summary", summary}, run);
      ASSERT_GT(started.pid, 0);
      ASSERT_EQ(write(started.input, "y\n", 2), 2);
      close(started.input);
      started.input = -1;
      ASSERT_TRUE(WaitForFile(run + "/held"));
      ASSERT_EQ(kill(started.pid, signal), 0);
      const RunResult ended = test_support::FinishProgram(started, "");
      EXPECT_EQ(ended.exitCode, 128 + signal);
      const std::string line = std::string("rekey: interrupted by ") + name + p.line;
      EXPECT_NE(ended.errors.find(line), std::string::npos) << ended.errors;
      EXPECT_EQ(ended.errors.find("Summary of the rebuild"), std::string::npos) << ended.errors;
      std::ifstream in(summary);
      json j;
      ASSERT_NO_THROW(j = json::parse(in));
      EXPECT_EQ(j["interrupted"], true);
      EXPECT_EQ(j["signal"], signal);
      EXPECT_EQ(j["exitCode"], 128 + signal);
      ASSERT_EQ(j["stores"].size(), static_cast<size_t>(p.store + 1));
      if (p.store == 1) EXPECT_EQ(j["stores"][0]["outcome"], "rebuilt");
      const json& s = j["stores"][p.store];
      EXPECT_EQ(s["outcome"], "stopped");
      EXPECT_EQ(s["dataSafeIn"], p.dataIn);
      EXPECT_EQ(j["failure"]["dataSafeIn"], p.dataIn);

      const RunResult again = RunProgram(kRekeyPath, {}, run, "y\n");
      EXPECT_EQ(again.exitCode, 0) << again.errors;
      const std::string store = p.store == 0 ? "CUSTDB" : "ACTDB";
      EXPECT_NE(again.errors.find("rekey: this run resumes the interrupted rebuild of " + store +
                                  ": " + store + ": a rebuild in progress: its records are in " +
                                  p.dataIn),
                std::string::npos)
          << again.errors;
      EXPECT_FALSE(FileThere(run + "/CUSTDB._SA"));
      EXPECT_FALSE(FileThere(run + "/ACTDB._SA"));
      const RunResult check = RunProgram(kDbcheckPath, {}, run, "");
      EXPECT_EQ(check.exitCode, 0) << check.output;
    }
  }
}

}  // namespace
}  // namespace rekey_test
