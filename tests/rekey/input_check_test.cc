// rekey's look at its input before it touches anything: files that are no
// data files of their store (random bytes, text, another record length, an
// empty file) and a directory without the databases are refused with exit
// code 2, a line naming the file and why, and every file as it was (bytes
// and times); --force lets the run go on. Every damaged input the rebuild
// tests rebuild, the states an interrupted run leaves included, is
// recognised; an interrupted rebuild is named before the question.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "appdb/interrupted_rebuild.h"
#include "appdb/rebuild_input.h"
#include "tests/rekey/golden/golden_cases.h"
#include "tests/rekey/rebuild_runs.h"
#include "tests/rekey/rekey_fixture.h"
#include "tests/support/directory_snapshot.h"

namespace rekey_test {
namespace {

using InputCheckTest = RekeyTest;
using Files = std::map<std::string, Bytes>;

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 pick(seed);
  Bytes bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(pick());
  return bytes;
}

Bytes TextBytes() {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + " of a text file\r\n";
  return Text(text);
}

Bytes GoodCustomers() { return DataFile(DataHeader{}, Customers(12)); }
Bytes GoodActivities() { return Activities(6, 12); }

// A data file of 128-byte records with a sound header.
Bytes OtherRecordLength() {
  DataHeader h;
  h.slotSize = 128;
  h.usedCount = 3;
  Bytes file(128 * 4, 0);
  test_support::PutHeader(file, h);
  return file;
}

void PutFiles(const std::string& dir, const Files& files) {
  std::filesystem::create_directory(dir);
  for (const auto& [name, bytes] : files) WriteFileBytes(dir + "/" + name, bytes);
}

TEST_F(InputCheckTest, FilesOfAnotherKindAndAnEmptyDirectoryAreRefusedWithNothingChanged) {
  struct Case {
    const char* name;
    Files files;
    std::vector<std::string> lines;  // on standard error, each whole
  };
  const std::string refusedEnd =
      "rekey: nothing was touched; give the data directory of the databases, or --force to "
      "rebuild from these files all the same\n";
  const Case cases[] = {
      {"empty directory",
       {},
       {"rekey: CUSTDB._DA is missing (and there is no CUSTDB._SA)\n",
        "rekey: ACTDB._DA is missing (and there is no ACTDB._SA)\n"}},
      {"random bytes",
       {{"CUSTDB._DA", RandomBytes(297 * 40 + 11, 1)}, {"ACTDB._DA", GoodActivities()}},
       {"rekey: CUSTDB._DA is not recognised as a customer data file: its header is not a data "
        "file header and none of its 39 slots of 297 bytes is a live customer record or a free "
        "slot\n"}},
      {"random bytes as activities",
       {{"CUSTDB._DA", GoodCustomers()}, {"ACTDB._DA", RandomBytes(512 * 30, 2)}},
       {"rekey: ACTDB._DA is not recognised as an activity data file: its header is not a data "
        "file header and none of its 29 slots of 512 bytes is a live activity record (a head), a "
        "continuation section or a free slot\n"}},
      {"text",
       {{"CUSTDB._DA", TextBytes()}, {"ACTDB._DA", TextBytes()}},
       {"rekey: CUSTDB._DA is not recognised as a customer data file: its header is not a data "
        "file header and none of its",
        "rekey: ACTDB._DA is not recognised as an activity data file: its header is not a data "
        "file header and none of its"}},
      {"the other store's files",
       {{"CUSTDB._DA", GoodActivities()}, {"ACTDB._DA", GoodCustomers()}},
       {"rekey: CUSTDB._DA is not recognised as a customer data file: its header gives records "
        "of 512 bytes, not the 297 bytes of a customer data file\n",
        "rekey: ACTDB._DA is not recognised as an activity data file: its header gives records "
        "of 297 bytes, not the 512 bytes of an activity data file\n"}},
      {"another record length",
       {{"CUSTDB._DA", OtherRecordLength()}, {"ACTDB._DA", GoodActivities()}},
       {"rekey: CUSTDB._DA is not recognised as a customer data file: its header gives records "
        "of 128 bytes, not the 297 bytes of a customer data file\n"}},
      {"a garbage header and the size of the other store's slots",
       {{"CUSTDB._DA", Concat({RandomBytes(21, 3), Bytes(512 * 6 - 21, 0)})},
        {"ACTDB._DA", GoodActivities()}},
       {"rekey: CUSTDB._DA is not recognised as a customer data file: its header is not a data "
        "file header and its size, 3072 bytes, is a whole number of 512-byte slots (activity "
        "records), not of 297-byte ones\n"}},
      {"empty files",
       {{"CUSTDB._DA", {}}, {"ACTDB._DA", Bytes(100, 0)}},
       {"rekey: CUSTDB._DA is not recognised as a customer data file: it is empty\n",
        "rekey: ACTDB._DA is not recognised as an activity data file: it holds 100 bytes, less "
        "than the header slot of 512 bytes\n"}},
      {"an index file without its data file",
       {{"CUSTDB._IX", Text("index")}, {"ACTDB._DA", GoodActivities()}},
       {"rekey: CUSTDB._DA is missing (and there is no CUSTDB._SA)\n"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string run = dir() + "/run" + std::to_string(n++);
    PutFiles(run, c.files);
    test_support::SetOldModificationTimes(run);
    const std::vector<test_support::FileState> before = test_support::Snapshot(run);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--yes", "--summary", dir() + "/summary.json"}}) {
      const RunResult refused = RunProgram(kRekeyPath, args, run, "y\n");
      EXPECT_EQ(refused.exitCode, 2);
      EXPECT_EQ(refused.output, "") << "the question was asked";
      for (const std::string& line : c.lines) {
        EXPECT_NE(refused.errors.find(line), std::string::npos) << line << "\n" << refused.errors;
      }
      EXPECT_TRUE(refused.errors.ends_with(refusedEnd)) << refused.errors;
      EXPECT_EQ(test_support::Snapshot(run), before) << "a file was changed";
      EXPECT_FALSE(FileThere(dir() + "/summary.json"));
    }
  }
  // --force names each such file and goes on as asked.
  const std::string run = dir() + "/forced";
  PutFiles(run, {{"CUSTDB._DA", OtherRecordLength()}, {"ACTDB._DA", GoodActivities()}});
  const RunResult forced = RunProgram(kRekeyPath, {"--force"}, run, "n\n");
  EXPECT_EQ(forced.exitCode, 0);
  EXPECT_EQ(forced.output, DialogueHead() + "\nREKEY.EXE aborted...\n");
  EXPECT_NE(forced.errors.find("rekey: CUSTDB._DA is not recognised as a customer data file: its "
                               "header gives records of 128 bytes, not the 297 bytes of a "
                               "customer data file; --force: the run goes on all the same\n"),
            std::string::npos)
      << forced.errors;
}

// Every input the rebuild tests rebuild, whole or interrupted.
std::vector<std::pair<std::string, Files>> DamagedInputs() {
  std::vector<std::pair<std::string, Files>> inputs;
  for (const rekey_golden::Case& c : rekey_golden::Cases()) {
    inputs.emplace_back(c.name, c.make ? c.make() : rekey_golden::KilledInput(c));
  }
  const OldDatabases old = MakeOldDatabases(120, 37, 70);
  inputs.push_back({"resume test databases", {{"CUSTDB._DA", old.customers},
                                               {"ACTDB._DA", old.activities}}});
  // The damage of the rebuild tests: headers that are nonsense or say not
  // closed, a garbage index file, a broken free chain, a partial last slot,
  // chains that loop, point past the end or hold too much, a head too short
  // for its status, a last slot cut short after four zero bytes.
  DataHeader nonsense;
  nonsense.freeHead = 77777;
  nonsense.freeCount = -5;
  nonsense.usedCount = 9;
  nonsense.notClosed = 1;
  const Bytes a = Customer("000001");
  const Bytes b = Customer("000002");
  inputs.push_back({"nonsense customer header and garbage index",
                    {{"CUSTDB._DA", DataFile(nonsense, {a, Freed(b, 12345)}, false)},
                     {"CUSTDB._IX", Text("damaged")},
                     {"ACTDB._DA", ChainedFile().Build()}}});
  inputs.push_back({"header only", {{"CUSTDB._DA", HeaderSlot(nonsense)},
                                    {"ACTDB._DA", HeaderSlot(ChainedFile::DefaultHeader())}}});
  inputs.push_back({"partial last slot",
                    {{"CUSTDB._DA", Concat({DataFile(DataHeader{}, {a, b}), Slice(a, 0, 100)})},
                     {"ACTDB._DA", GoodActivities()}}});
  ChainedFile chains;
  chains.PutHead(1, Activity("C00001960101LOOP", "loop", Note(414)), 506, 1);
  chains.PutHead(2, Activity("C00001960101PAST", "past", Note(414)), 506, 9999999);
  chains.PutHead(3, Activity("C00001960101CNT ", "count", Note(414)), 0xFFFF, 0);
  chains.PutHead(4, Bytes(2, 0), 2, 0);
  chains.PutFree(5, 77, 0x55);
  Bytes chained = chains.Build();
  chained.insert(chained.end(), {0, 0, 0, 0, 9, 9});
  inputs.push_back({"unreadable chains and a short last slot",
                    {{"CUSTDB._DA", GoodCustomers()}, {"ACTDB._DA", chained}}});
  // A garbage header over slots of this kind.
  Bytes garbled = GoodCustomers();
  for (int i = 0; i < 21; ++i) garbled[i] = static_cast<uint8_t>(0xC3 + i);
  Bytes garbledActivities = GoodActivities();
  for (int i = 0; i < 21; ++i) garbledActivities[i] = static_cast<uint8_t>(0xA7 + i);
  inputs.push_back({"garbage headers", {{"CUSTDB._DA", garbled}, {"ACTDB._DA", garbledActivities}}});
  return inputs;
}

TEST_F(InputCheckTest, EveryDamagedInputOfTheRebuildTestsIsRecognised) {
  int n = 0;
  for (const auto& [name, files] : DamagedInputs()) {
    SCOPED_TRACE(name);
    const std::string run = dir() + "/input" + std::to_string(n++);
    PutFiles(run, files);
    for (const appdb::RebuildInputKind* kind : appdb::RebuildInputs()) {
      const appdb::RebuildInputLook look = appdb::LookAtRebuildInput(run, *kind);
      // A case without a data file is the rebuild's own 10410 (run with --force).
      if (look.missing) continue;
      EXPECT_TRUE(look.recognised) << appdb::NotRecognisedLine(look, *kind);
    }
    std::filesystem::remove_all(run);
  }
}

// The records a scan of the input finds, as the rebuild reads it, are those
// the rebuild keeps or drops as duplicates, and its unreadable activities
// are the rebuild's "Data not readable" ones.
TEST_F(InputCheckTest, TheScanOfAnInputFindsTheRecordsTheRebuildCopies) {
  int n = 0;
  for (const rekey_golden::Case& c : rekey_golden::Cases()) {
    if (!c.make || c.dataFix || c.name == "missing_activities") continue;
    SCOPED_TRACE(c.name);
    const std::string run = dir() + "/scan" + std::to_string(n++);
    const Files files = c.make();
    PutFiles(run, files);
    appdb::RebuildScanCount counts[2];
    for (size_t i = 0; i < 2; ++i) {
      const appdb::RebuildInputKind& kind = *appdb::RebuildInputs()[i];
      const appdb::RebuildInputLook look = appdb::LookAtRebuildInput(run, kind);
      counts[i] = appdb::CountRebuildRecords(run + "/" + look.file, kind);
      ASSERT_TRUE(counts[i].read) << counts[i].failure;
    }
    const std::string summary = run + ".json";
    // The cases without the data-fix mode, rebuilt without it in every build.
    ASSERT_EQ(
        RunProgram(kRekeyPath, {"--yes", "--no-data-fix", "--summary", summary}, run, "").exitCode,
        0);
    std::ifstream in(summary);
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = 0; i < 2; ++i) {
      const std::string store(appdb::RebuildInputs()[i]->store);
      const size_t at = json.find("{\"store\": \"" + store + "\"");
      ASSERT_NE(at, std::string::npos) << json;
      const auto field = [&](const std::string& name) {
        const size_t f = json.find("\"" + name + "\": ", at);
        return std::stoll(json.substr(f + name.size() + 4));
      };
      EXPECT_EQ(counts[i].records, field("kept") + field("duplicates")) << store;
      EXPECT_EQ(counts[i].unreadable, field("unreadable")) << store;
    }
  }
}

// Killed at points of both phases of both rebuilds: every state is
// recognised, the next run names the rebuild it resumes before its question
// and ends as an uninterrupted run.
TEST_F(InputCheckTest, AnInterruptedRebuildIsRecognisedAndNamedBeforeTheQuestion) {
  const OldDatabases old = MakeOldDatabases(120, 37, 70);
  const std::string phases = dir() + "/phases";
  PutFiles(dir() + "/ref", {{"CUSTDB._DA", old.customers}, {"ACTDB._DA", old.activities}});
  ASSERT_EQ(RunProgram(kDriverPath, {"--phase-writes", phases}, dir() + "/ref", "y\n").exitCode,
            0);
  // The writes at the start of each phase: customers' copy, hand-over, keys,
  // end, then the activities'.
  const std::vector<int64_t> at = PhaseStarts(phases);
  ASSERT_EQ(at.size(), 8u);
  struct Point {
    int64_t write;
    const char* store;
    const char* state;  // what the next run says it resumes
  };
  const Point points[] = {
      {at[0] + 1, "CUSTDB", "its records are in CUSTDB._SA (119 live records found there), not "
                            "in the half-built CUSTDB._DA"},
      {(at[2] + at[3]) / 2, "CUSTDB",
       "its records are in CUSTDB._DA (119 live records found there), complete but still "
       "marked not closed, the rebuild cut in its key phase"},
      {at[4] + 1, "ACTDB", "its records are in ACTDB._SA"},
      {(at[6] + at[7]) / 2, "ACTDB", "its records are in ACTDB._DA"},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(std::string(p.store) + " after write " + std::to_string(p.write));
    const std::string run = dir() + "/run" + std::to_string(p.write);
    PutFiles(run, {{"CUSTDB._DA", old.customers}, {"ACTDB._DA", old.activities}});
    ASSERT_EQ(RunProgram(kDriverPath, {"--write-fault", std::to_string(p.write), "stop"}, run,
                         "y\n")
                  .exitCode,
              137);
    for (const appdb::RebuildInputKind* kind : appdb::RebuildInputs()) {
      const appdb::RebuildInputLook look = appdb::LookAtRebuildInput(run, *kind);
      EXPECT_TRUE(look.recognised) << appdb::NotRecognisedLine(look, *kind);
    }
    // Declined: named, nothing touched.
    test_support::SetOldModificationTimes(run);
    const std::vector<test_support::FileState> before = test_support::Snapshot(run);
    const RunResult declined = RunProgram(kRekeyPath, {}, run, "n\n");
    EXPECT_EQ(declined.exitCode, 0);
    const std::string named = std::string("rekey: this run resumes the interrupted rebuild of ") +
                              p.store + ": " + p.store + ": a rebuild in progress: " + p.state;
    EXPECT_NE(declined.errors.find(named), std::string::npos) << declined.errors;
    EXPECT_EQ(test_support::Snapshot(run), before);
    const RunResult again = RunProgram(kRekeyPath, {}, run, "y\n");
    EXPECT_EQ(again.exitCode, 0) << again.errors;
    EXPECT_NE(again.errors.find(named), std::string::npos) << again.errors;
    EXPECT_FALSE(FileThere(run + "/CUSTDB._SA"));
    EXPECT_FALSE(FileThere(run + "/ACTDB._SA"));
  }
}

}  // namespace
}  // namespace rekey_test
