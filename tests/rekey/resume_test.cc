// Resume safety: rekey ended right after its Nth file write, at many points
// of a rebuild of both databases, and the files it leaves: as a kill leaves
// them (every byte written kept), and as a power loss leaves them (of what
// was not committed, and of the directory entries not synced, the model
// keeps, drops or tears any part, for several seeds). The next run must end
// with the live records and keys of an uninterrupted run (the same bytes
// when the interruption came in a copy phase), with every record left out
// dumped in the report, and a data file marked as properly closed must
// never be a partly built store. With the report's commits taken out, some
// power loss loses a dump.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "engine/status.h"
#include "tests/rekey/rebuild_runs.h"
#include "tests/rekey/rekey_fixture.h"
#include "tests/support/power_loss.h"

namespace rekey_test {
namespace {

using ResumeTest = RekeyTest;

constexpr const char* kStores[] = {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"};

// A data file marked as properly closed is either an empty store just
// created (the old data still set aside) or the complete store (beside a
// D._SA whose delete a power loss took back, or alone).
void CheckClosedMarks(const RebuildOutcome& expected) {
  for (const char* store : {"CUSTDB", "ACTDB"}) {
    const std::string data = std::string(store) + "._DA";
    const Bytes bytes = ReadFileBytes(data);
    if (bytes.size() <= 20 || bytes[20] != 0) continue;
    if (FileThere(std::string(store) + "._SA") && Get32(bytes, 8) == 0) continue;
    // Inspect a copy, so that the open does not change the files.
    std::filesystem::create_directory("look");
    for (const char* ext : {"._DA", "._IX"}) {
      std::filesystem::copy_file(std::string(store) + ext, std::string("look/") + store + ext,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    ASSERT_EQ(chdir("look"), 0);
    if (std::string(store) == "CUSTDB") {
      EXPECT_EQ(ReadStore("CUSTDB", 4).keys, expected.customers.keys)
          << "CUSTDB marked closed while partly keyed";
    } else {
      EXPECT_EQ(ChainedContents("ACTDB", 2), expected.activities)
          << "ACTDB marked closed while partly keyed";
    }
    ASSERT_EQ(chdir(".."), 0);
    std::filesystem::remove_all("look");
  }
}

// How the run is interrupted: killed, or killed and then the power lost
// (the report's commits taken out when lostReportCommits).
enum class Interruption { kKill, kPowerLoss, kPowerLossWithoutReportCommits };
constexpr uint64_t kPowerLossSeeds = 4;

// Interrupts the run at points spread over one half of its writes (0 the
// first half, 1 the second), then resumes. *differing counts the resumed
// states that did not end as the uninterrupted run (each one a test
// failure unless the report's commits were taken out).
void InterruptAndResume(const std::string& top, int half, Interruption how,
                        int* differing = nullptr) {
  int count = 0;
  if (differing == nullptr) differing = &count;
  // 120 customers (number 7 four times), 70 activities.
  const OldDatabases old = MakeOldDatabases(120, 37, 70);
  ASSERT_EQ(old.customerEntries.size(), 3u);

  // The uninterrupted run, which also counts the writes.
  std::filesystem::create_directory("ref");
  WriteFileBytes("ref/CUSTDB._DA", old.customers);
  WriteFileBytes("ref/ACTDB._DA", old.activities);
  const RunResult ref = RunProgram(kDriverPath, {"--count-writes", "../writes"}, top + "/ref", "y\n");
  ASSERT_EQ(ref.exitCode, 0) << ref.output;
  int64_t writes = 0;
  std::ifstream("writes") >> writes;
  // Enough writes for the points below to fall apart (each copy phase is
  // a single run of records here).
  ASSERT_GT(writes, 60);
  ASSERT_EQ(chdir("ref"), 0);
  const RebuildOutcome expected = ReadRebuildOutcome();
  ASSERT_EQ(ReadFileBytes("CUSTDB._MS"),
            Concat({old.customerEntries[0], old.customerEntries[1], old.customerEntries[2]}));
  ASSERT_EQ(ReadFileBytes("ACTDB._MS"), Concat({old.activityEntries[0], old.activityEntries[1]}));
  std::vector<Bytes> referenceBytes;
  for (const char* name : kStores) referenceBytes.push_back(ReadFileBytes(name));
  ASSERT_EQ(chdir(".."), 0);
  // 120 customer slots give one mark; 70 activities none.
  const std::string dialogue = DialogueHead() + BuiltVerifyLine() +
                               "\n\nProcessing customers.....\n.\n"
                               "Processing customer activities.....\n"
                               "\nCustomers and Activities rebuilt.\n" + BuiltFixSummary();

  // The points: every one of the first writes, then spread over the run,
  // and the last ones.
  std::set<int64_t> points;
  if (half == 0) {
    for (int64_t n = 0; n < 16; ++n) points.insert(n);
    for (int k = 1; k < 18; ++k) points.insert(writes * k / 36);
  } else {
    for (int k = 18; k < 36; ++k) points.insert(writes * k / 36);
    for (int64_t n = writes - 4; n < writes; ++n) points.insert(n);
  }

  const bool powerLoss = how != Interruption::kKill;
  const bool teeth = how == Interruption::kPowerLossWithoutReportCommits;
  for (const int64_t n : points) {
    SCOPED_TRACE("interrupted after " + std::to_string(n) + " of " + std::to_string(writes) +
                 " writes");
    const std::string run = top + "/run" + std::to_string(n);
    const std::string log = top + "/log" + std::to_string(n);
    std::filesystem::create_directory(run);
    EXPECT_EQ(chdir(run.c_str()), 0);
    WriteFileBytes("CUSTDB._DA", old.customers);
    WriteFileBytes("ACTDB._DA", old.activities);
    std::vector<std::string> args = {"--write-fault", std::to_string(n), "stop"};
    if (powerLoss) {
      args.insert(args.end(), {"--power-loss-log", log});
      if (teeth) args.push_back("._MS");
    }
    const RunResult killed = RunProgram(kDriverPath, args, run, "y\n");
    EXPECT_EQ(killed.exitCode, 137) << killed.output;
    if (killed.exitCode != 137) return;

    // The states to resume from: the one a kill leaves, or those of power
    // losses chosen by the seeds.
    std::vector<test_support::DirectoryImage> states;
    std::vector<std::string> lostLines;
    if (!powerLoss) {
      states.push_back(test_support::ReadDirectoryImage("."));
      lostLines.emplace_back();
    } else {
      const test_support::PowerLoss loss(log);
      EXPECT_EQ(loss.error(), "");
      EXPECT_EQ(loss.Everything(), test_support::ReadDirectoryImage("."))
          << "a change went past the power-loss recorder";
      for (uint64_t seed = 0; seed < kPowerLossSeeds; ++seed) {
        lostLines.emplace_back();
        states.push_back(loss.After(seed, &lostLines.back()));
      }
    }
    for (size_t i = 0; i < states.size(); ++i) {
      SCOPED_TRACE(powerLoss ? "power loss, seed " + std::to_string(i) + "; lost:\n" + lostLines[i]
                             : "killed");
      test_support::WriteDirectoryImage(".", states[i]);
      if (!teeth) CheckClosedMarks(expected);
      const bool customerCopying = FileThere("CUSTDB._SA");
      const bool activityCopying = FileThere("ACTDB._SA");
      const RunResult again = RunProgram(kRekeyPath, {}, run, "y\n");
      std::string problems = DifferencesFromUninterrupted(again, dialogue, expected, old, powerLoss);
      for (size_t f = 0; f < 4; ++f) {
        const bool copying = f < 2 ? customerCopying : activityCopying || customerCopying;
        if (copying && ReadFileBytes(kStores[f]) != referenceBytes[f]) {
          problems += std::string(kStores[f]) + " bytes differ; ";
        }
      }
      if (!problems.empty()) ++*differing;
      if (!teeth) EXPECT_EQ(problems, "");
      if (teeth && *differing > 0) break;
    }
    EXPECT_EQ(chdir(top.c_str()), 0);
    std::filesystem::remove_all(run);
    std::filesystem::remove(log);
    if ((teeth && *differing > 0) || (!teeth && ::testing::Test::HasFailure())) break;
  }
}

TEST_F(ResumeTest, KilledInTheFirstHalfTheNextRunEndsAsAnUninterruptedOne) {
  InterruptAndResume(dir(), 0, Interruption::kKill);
}

TEST_F(ResumeTest, KilledInTheSecondHalfTheNextRunEndsAsAnUninterruptedOne) {
  InterruptAndResume(dir(), 1, Interruption::kKill);
}

TEST_F(ResumeTest, PowerLostInTheFirstHalfTheNextRunEndsAsAnUninterruptedOne) {
  InterruptAndResume(dir(), 0, Interruption::kPowerLoss);
}

TEST_F(ResumeTest, PowerLostInTheSecondHalfTheNextRunEndsAsAnUninterruptedOne) {
  InterruptAndResume(dir(), 1, Interruption::kPowerLoss);
}

// The model has teeth: without the report's commit before a duplicate's
// removal, some power loss in the key phases loses a dump.
TEST_F(ResumeTest, WithoutTheReportsCommitsAPowerLossLosesADump) {
  int differing = 0;
  InterruptAndResume(dir(), 1, Interruption::kPowerLossWithoutReportCommits, &differing);
  EXPECT_GT(differing, 0);
}

// A run that ended with success leaves nothing for a power loss to take
// back: every create, rename and delete it made is committed with its
// directory, also when the reports were there before the run (no report is
// created then, whose directory commit would take the deletes of the
// set-aside copies along).
TEST_F(ResumeTest, APowerLossAfterARunThatEndedTakesBackNoneOfItsFiles) {
  const std::string top = dir();
  const OldDatabases old = MakeOldDatabases(40, 37, 30);
  const Bytes earlier = Text("Key 000001\r\nwith Number 1 duplicate!\r\n");
  for (const bool reportsBefore : {false, true}) {
    SCOPED_TRACE(reportsBefore ? "reports there before the run" : "no report before the run");
    const std::string run = top + "/run";
    const std::string log = top + "/log";
    std::filesystem::remove_all(run);
    std::filesystem::create_directory(run);
    ASSERT_EQ(chdir(run.c_str()), 0);
    WriteFileBytes("CUSTDB._DA", old.customers);
    WriteFileBytes("ACTDB._DA", old.activities);
    if (reportsBefore) {
      WriteFileBytes("CUSTDB._MS", earlier);
      WriteFileBytes("ACTDB._MS", earlier);
    }
    const RunResult done = RunProgram(kDriverPath, {"--power-loss-log", log}, run, "y\n");
    ASSERT_EQ(done.exitCode, 0) << done.output;
    const test_support::PowerLoss loss(log);
    ASSERT_EQ(loss.error(), "");
    EXPECT_EQ(loss.Everything(), test_support::ReadDirectoryImage("."));
    const test_support::DirectoryImage after = loss.After(0);
    EXPECT_EQ(after.count("CUSTDB._SA"), 0u) << "CUSTDB._SA comes back";
    EXPECT_EQ(after.count("ACTDB._SA"), 0u) << "ACTDB._SA comes back";
    for (const char* name : kStores) {
      EXPECT_TRUE(after.count(name) != 0 && after.at(name) == ReadFileBytes(name))
          << name << " is not as the run left it";
    }
    ASSERT_EQ(chdir(top.c_str()), 0);
  }
}

// In data-fix mode a rejected record lives on only in the fix log once the
// old data file is gone: a power loss at any write of the run must leave it
// there, whole, for the next run to find.
TEST_F(ResumeTest, PowerLostInADataFixRunTheRejectedRecordStaysInTheFixLog) {
  const std::string top = dir();
  std::vector<Bytes> slots;
  for (int i = 0; i < 8; ++i) {
    slots.push_back(Customer("C0000" + std::to_string(i), "ABCDEFGHIJ", "", "Smith"));
  }
  const Bytes rejected = Customer("C0005 ", "ABCDEFGHIJ", "", "Smith");
  slots[5] = rejected;
  const Bytes customers = DataFile(DataHeader{}, slots);
  const Bytes activities = ChainedFile().Build();

  std::filesystem::create_directory("ref");
  WriteFileBytes("ref/CUSTDB._DA", customers);
  WriteFileBytes("ref/ACTDB._DA", activities);
  const RunResult ref =
      RunProgram(kDriverPath, {"--data-fix", "--count-writes", "../writes"}, top + "/ref", "y\n");
  ASSERT_EQ(ref.exitCode, 0) << ref.output;
  int64_t writes = 0;
  std::ifstream("writes") >> writes;
  ASSERT_GT(writes, 10);
  ASSERT_EQ(chdir("ref"), 0);
  ASSERT_EQ(ReadFileBytes("custlog._fx"), rejected);
  const StoreContents expected = ReadStore("CUSTDB", 4);
  ASSERT_EQ(chdir(".."), 0);

  for (int64_t n = 0; n < writes; ++n) {
    const std::string run = top + "/run";
    const std::string log = top + "/log";
    std::filesystem::remove_all(run);
    std::filesystem::create_directory(run);
    ASSERT_EQ(chdir(run.c_str()), 0);
    WriteFileBytes("CUSTDB._DA", customers);
    WriteFileBytes("ACTDB._DA", activities);
    const RunResult killed = RunProgram(
        kDriverPath, {"--data-fix", "--write-fault", std::to_string(n), "stop", "--power-loss-log", log},
        run, "y\n");
    ASSERT_EQ(killed.exitCode, 137) << killed.output;
    const test_support::PowerLoss loss(log);
    ASSERT_EQ(loss.error(), "");
    for (uint64_t seed = 0; seed < 3; ++seed) {
      std::string lost;
      test_support::WriteDirectoryImage(".", loss.After(seed, &lost));
      SCOPED_TRACE("power lost at write " + std::to_string(n) + ", seed " +
                   std::to_string(seed) + "; lost:\n" + lost);
      const RunResult again = RunProgram(kDriverPath, {"--data-fix"}, run, "y\n");
      EXPECT_EQ(again.exitCode, 0) << again.output;
      EXPECT_EQ(ReadStore("CUSTDB", 4).keys, expected.keys);
      const Bytes fixLog = ReadFileBytes("custlog._fx");
      EXPECT_EQ(fixLog.size() % rejected.size(), 0u) << "a part of a record in the fix log";
      EXPECT_NE(std::search(fixLog.begin(), fixLog.end(), rejected.begin(), rejected.end()),
                fixLog.end())
          << "the rejected record is lost";
    }
    ASSERT_EQ(chdir(top.c_str()), 0);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace rekey_test
