// The built rekey (and the test driver, rekey's main flow with settings and
// faults chosen on its command line): whole transcripts, exit codes, and the
// rebuilt files checked with the engine and the tree checker.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/engine.h"
#include "engine/status.h"
#include "tests/rekey/rekey_fixture.h"
#include "tests/support/terminal.h"

namespace rekey_test {
namespace {

using engine::TreeEntry;
using ProgramTest = RekeyTest;

const std::string kProcessing =
    "\n"
    "\n"
    "Processing customers.....\n";
const std::string kRebuilt = "\nCustomers and Activities rebuilt.\n";

// Transcript of a run after the answer: the two steps with their marks.
std::string Steps(const std::string& customerMarks, const std::string& activityMarks) {
  return kProcessing + customerMarks + "\nProcessing customer activities.....\n" + activityMarks;
}

// Everything up to the question and, after a yes, what this build's
// data-fix mode adds (a run of the built rekey or of the driver without
// --data-fix).
std::string AnsweredYes() { return DialogueHead() + BuiltVerifyLine(); }

RunResult Rekey(const std::string& dir, const std::string& answers = "y\n") {
  return RunProgram(kRekeyPath, {}, dir, answers);
}

RunResult Driver(const std::string& dir, const std::vector<std::string>& args,
                 const std::string& answers = "y\n") {
  return RunProgram(kDriverPath, args, dir, answers);
}

// A directory dir (made when missing) with the old data files of both
// databases.
void PutOldFiles(const std::string& dir, const Bytes& customers, const Bytes& activities) {
  std::filesystem::create_directory(dir);
  WriteFileBytes(dir + "/CUSTDB._DA", customers);
  WriteFileBytes(dir + "/ACTDB._DA", activities);
}

void PutEmptyDatabases() {
  DataHeader customers;
  WriteFileBytes("CUSTDB._DA", HeaderSlot(customers));
  WriteFileBytes("ACTDB._DA", ChainedFile().Build());
}

TEST_F(ProgramTest, AnyAnswerButYEndsWithoutTouchingAFile) {
  PutEmptyDatabases();
  const std::vector<std::string> before = DirectoryNames();
  for (const char* answers : {"n\n", "\n", "", "x\n", " y\n", "N\ny\n"}) {
    const RunResult run = Rekey(dir(), answers);
    EXPECT_EQ(run.exitCode, 0) << answers;
    EXPECT_EQ(run.output, DialogueHead() + "\nREKEY.EXE aborted...\n") << answers;
    EXPECT_EQ(DirectoryNames(), before);
  }
}

TEST_F(ProgramTest, AnswerStartingWithYRebuildsBothDatabases) {
  for (const char* answers : {"y\n", "Y\n", "yes\n"}) {
    PutEmptyDatabases();
    const RunResult run = Rekey(dir(), answers);
    EXPECT_EQ(run.exitCode, 0) << answers;
    EXPECT_EQ(run.output, AnsweredYes() + Steps("", "") + kRebuilt + BuiltFixSummary())
        << answers;
  }
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"ACTDB._DA", "ACTDB._IX", "CUSTDB._DA",
                                                        "CUSTDB._IX", "actlog._fx",
                                                        "custlog._fx"}));
  EXPECT_EQ(ReadFileBytes("custlog._fx").size(), 0u);
  EXPECT_EQ(ReadFileBytes("actlog._fx").size(), 0u);
}

TEST_F(ProgramTest, ProgressMarksAndTheRebuiltFiles) {
  std::vector<Bytes> customers = Customers(250);
  customers.push_back(customers[3]);  // a duplicate number
  WriteFileBytes("CUSTDB._DA", DataFile(DataHeader{}, customers));
  WriteFileBytes("ACTDB._DA", Activities(130, 250));
  const RunResult run = Rekey(dir());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, AnsweredYes() + Steps("..", "o") + kRebuilt + BuiltFixSummary());
  const StoreContents c = ReadStore("CUSTDB", 4);
  EXPECT_EQ(c.recordCount, 250);
  ASSERT_EQ(c.keys[0].size(), 250u);
  EXPECT_EQ(c.keys[0][3], Entry("C00003", 4));
  EXPECT_EQ(c.keys[3].size(), 250u);
  const StoreContents a = ReadStore("ACTDB", 2);
  EXPECT_EQ(a.keys[0].size(), 130u);
  EXPECT_EQ(a.keys[1].size(), 130u);
  EXPECT_EQ(ReadFileBytes("CUSTDB._MS"),
            Concat({Text("Key C00003\r\nwith Number 1 duplicate!\r\nDump follows\r\n"), customers[3],
                    Text("\r\n")}));
  // The check program finds both rebuilt stores sound, the free slot of the
  // dropped duplicate included.
  const RunResult check = RunProgram(kDbcheckPath, {}, dir(), "");
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_EQ(check.output,
            "CUSTDB: sound, 250 records, 4 keys\n"
            "ACTDB: sound, 130 records, 2 keys\n");
}

// Without --force a missing data file is refused before anything is
// touched; with it the run goes on as the steps have it.
TEST_F(ProgramTest, MissingCustomerDatabaseIsReportedAndStopsBeforeTheActivities) {
  const Bytes activities = Activities(3, 1);
  WriteFileBytes("ACTDB._DA", activities);
  const RunResult refused = Rekey(dir());
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.output, "");
  EXPECT_NE(refused.errors.find("rekey: CUSTDB._DA is missing (and there is no CUSTDB._SA)\n"),
            std::string::npos)
      << refused.errors;
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"ACTDB._DA"}));

  const RunResult run = RunProgram(kRekeyPath, {"--force"}, dir(), "y\n");
  EXPECT_EQ(run.exitCode, 49);
  EXPECT_EQ(run.output, AnsweredYes() + kProcessing +
                            "Rebuild of CUSTDB failed, error : 10410\n"
                            "\n"
                            "Processing customer activities.....\n"
                            "open customers database for activity rebuild\n"
                            "error : 10410\n");
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"ACTDB._DA", "custlog._fx"}));
  EXPECT_EQ(ReadFileBytes("ACTDB._DA"), activities);
}

TEST_F(ProgramTest, FixLogThatCannotBeOpenedOrPositionedStopsTheProgram) {
  struct Case {
    const char* log;
    bool fifo;  // a named pipe opens but cannot be positioned (DOS error 31)
    std::string output;
  };
  const Case cases[] = {
      {"custlog._fx", false, AnsweredYes() + kProcessing + "\nError opening custlog._fx :5\n"},
      {"actlog._fx", false, AnsweredYes() + Steps("", "") + "Error opening actlog._fx :5\n"},
      {"custlog._fx", true,
       AnsweredYes() + kProcessing + "Error finding EOF for  custlog._fx :31\n"},
      {"actlog._fx", true,
       AnsweredYes() + Steps("", "") + "Error finding EOF for  actlog._fx :31\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.log) + (c.fifo ? " named pipe" : " directory"));
    std::filesystem::remove_all("custlog._fx");
    std::filesystem::remove_all("actlog._fx");
    PutEmptyDatabases();
    // Exists, but does not open as a file / cannot be positioned.
    ASSERT_EQ(c.fifo ? mkfifo(c.log, 0644) : mkdir(c.log, 0755), 0);
    const RunResult run = Rekey(dir());
    EXPECT_EQ(run.exitCode, 49);
    EXPECT_EQ(run.output, c.output);
    EXPECT_FALSE(FileThere("CUSTDB._SA"));
    EXPECT_FALSE(FileThere("ACTDB._SA"));
  }
}

TEST_F(ProgramTest, DataFixModeChecksLogsAndSummarises) {
  WriteFileBytes("CUSTDB._DA",
                 DataFile(DataHeader{}, {Customer("C00001", "ABCDEFGHIJ", "", "Smith"),
                                         Customer("C0002 ", "ABCDEFGHIJ", "", "Jones")}));
  ChainedFile activities;
  const Bytes known = Activity("C000014  229AAAA", "known", Note(20));
  const Bytes unknown = Activity("C00003960101BBBB", "unknown", Note(20));
  activities.PutRecord(known, {1});
  activities.PutRecord(unknown, {2});
  WriteFileBytes("ACTDB._DA", activities.Build());
  const RunResult run = Driver(dir(), {"--data-fix"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output,
            DialogueHead() + kVerifyLine + Steps("", "") + kRebuilt + FixSummary(1, 1));
  EXPECT_EQ(ReadFileBytes("custlog._fx").size(), 297u);
  Bytes area = unknown;
  area.resize(9692, 0);
  EXPECT_EQ(ReadFileBytes("actlog._fx"), area);
  EXPECT_EQ(ReadStore("ACTDB", 2).keys[0], std::vector<TreeEntry>{Entry("C00001040229AAAA", 1)});
}

TEST_F(ProgramTest, FixLogWriteFailingInTheCopyPhaseStopsAndTheNextRunCompletes) {
  std::vector<Bytes> slots = Customers(8);
  slots[5] = Customer("C0005 ", "ABCDEFGHIJ", "", "Smith");  // rejected in data-fix mode
  for (int i : {0, 1, 2, 3, 4, 6, 7}) {
    slots[static_cast<size_t>(i)] = Customer("C0000" + std::to_string(i), "ABCDEFGHIJ", "", "Smith");
  }
  const Bytes customers = DataFile(DataHeader{}, slots);
  const Bytes activities = ChainedFile().Build();
  PutOldFiles("ref", customers, activities);
  ASSERT_EQ(Driver(dir() + "/ref", {"--data-fix"}).exitCode, 0);

  // Find the write of the rejected record into custlog._fx: the first
  // failing write whose run stops with the fix log's message.
  const std::string stop = "\nCUSTOMER fix log file error 31\n";
  std::string run;
  RunResult failed;
  for (int n = 0; n < 60 && run.empty(); ++n) {
    const std::string attempt = dir() + "/run" + std::to_string(n);
    PutOldFiles(attempt, customers, activities);
    failed = Driver(attempt, {"--data-fix", "--write-fault", std::to_string(n), "fail"});
    if (failed.output.find(stop) != std::string::npos) run = attempt;
  }
  ASSERT_FALSE(run.empty());
  EXPECT_EQ(failed.exitCode, 49);
  EXPECT_EQ(failed.output,
            DialogueHead() + kVerifyLine + kProcessing + stop);
  // The rebuild did not finish: the old data waits, the new store is marked
  // as not closed.
  EXPECT_EQ(ReadFileBytes(run + "/CUSTDB._SA"), customers);
  EXPECT_EQ(ReadFileBytes(run + "/CUSTDB._DA").at(20), 1);

  const RunResult again = Driver(run, {"--data-fix"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.output,
            DialogueHead() + kVerifyLine + Steps("", "") + kRebuilt + FixSummary(1, 0));
  for (const char* name : {"CUSTDB._DA", "CUSTDB._IX", "custlog._fx"}) {
    EXPECT_EQ(ReadFileBytes(run + "/" + name), ReadFileBytes(dir() + "/ref/" + name)) << name;
  }
}

TEST_F(ProgramTest, DataFixModeWithoutRejectsCountsZero) {
  PutEmptyDatabases();
  const RunResult run = Driver(dir(), {"--data-fix"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output,
            DialogueHead() + kVerifyLine + Steps("", "") + kRebuilt + FixSummary(0, 0));
}

TEST_F(ProgramTest, StartUpFailureEndsWith251) {
  PutEmptyDatabases();
  const RunResult run = Driver(dir(), {"--heap", "2048"});
  EXPECT_EQ(run.exitCode, 251);
  const std::string rule(32, '_');
  EXPECT_EQ(run.output,
            AnsweredYes() + "\n" + rule + "\nFatal Error: 9 5 251 0\n" + rule + "\n\n");
}

// A reference run of rekey on the same files in a directory of its own.
void ReferenceRun(const std::string& dir, const Bytes& customers, const Bytes& activities) {
  PutOldFiles(dir, customers, activities);
  const RunResult run = Rekey(dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
}

// The stores of dir hold the bytes of the reference run's, and open with the
// engine with every key's tree sound and holding every record.
void ExpectReferenceStores(const std::string& dir, size_t customers, size_t activities) {
  for (const char* name : {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"}) {
    EXPECT_EQ(ReadFileBytes(dir + "/" + name), ReadFileBytes(std::string("ref/") + name)) << name;
  }
  ASSERT_EQ(chdir(dir.c_str()), 0);
  const StoreContents c = ReadStore("CUSTDB", 4);
  const StoreContents a = ReadStore("ACTDB", 2);
  ASSERT_EQ(chdir(".."), 0);
  ASSERT_EQ(c.keys.size(), 4u);
  for (const auto& key : c.keys) EXPECT_EQ(key.size(), customers);
  ASSERT_EQ(a.keys.size(), 2u);
  for (const auto& key : a.keys) EXPECT_EQ(key.size(), activities);
}

// The next run of rekey in top/run prints steps (both steps with their
// marks) and ends with the reference run's stores.
void ExpectNextRunCompletes(const std::string& top, const std::string& steps, size_t customers,
                            size_t activities) {
  const RunResult again = Rekey(top + "/run");
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.output, AnsweredYes() + steps + kRebuilt + BuiltFixSummary());
  ExpectReferenceStores("run", customers, activities);
}

TEST_F(ProgramTest, FullDiskInTheCustomerStepIsReportedAndTheNextRunCompletes) {
  const Bytes customers = DataFile(DataHeader{}, Customers(30));
  const Bytes activities = Activities(12, 30);
  ReferenceRun("ref", customers, activities);
  PutOldFiles("run", customers, activities);
  // Write 14 is the copy phase's (its 30 records go in one run); from then on
  // the disk is full.
  const RunResult failed = Driver(dir() + "/run", {"--write-fault", "14", "short", "persistent"});
  EXPECT_EQ(failed.exitCode, 49);
  EXPECT_EQ(failed.output, AnsweredYes() + kProcessing +
                               "Rebuild of CUSTDB failed, error : 10075\n"
                               "\n"
                               "Processing customer activities.....\n"
                               "open customers database for activity rebuild\n"
                               "error : 10010\n");
  // The partly copied store is marked as not closed; the old data waits.
  EXPECT_EQ(ReadFileBytes("run/CUSTDB._DA").at(20), 1);
  EXPECT_EQ(ReadFileBytes("run/CUSTDB._SA"), customers);
  EXPECT_EQ(ReadFileBytes("run/ACTDB._DA"), activities);

  ExpectNextRunCompletes(dir(), Steps("", ""), 30, 12);
  EXPECT_FALSE(FileThere("run/CUSTDB._SA"));
}

// A console that fails in the middle of a rebuild (standard output on a
// full disk, or a pipe whose reader has gone) does not cut the run short:
// both rebuilds finish without console output, the files are those of an
// uninterrupted run, and the program ends with the runtime's 101 afterwards.
TEST_F(ProgramTest, ConsoleFailingDuringARebuildLetsTheRunFinishAndEndsWith101) {
  const Bytes customers = DataFile(DataHeader{}, Customers(150));
  const Bytes activities = Activities(120, 150);
  ReferenceRun("ref", customers, activities);
  struct Case {
    const char* how;
    const char* rebuild;  // the copy phase at which the console fails
    std::string output;
  };
  const Case cases[] = {
      {"--console-full-in-copy", "1", AnsweredYes() + kProcessing},
      {"--console-full-in-copy", "2", AnsweredYes() + Steps(".", "")},
      {"--console-closed-in-copy", "1", AnsweredYes() + kProcessing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " " + c.rebuild);
    std::filesystem::remove_all("run");
    PutOldFiles("run", customers, activities);
    const RunResult failed = Driver(dir() + "/run", {c.how, c.rebuild});
    EXPECT_EQ(failed.exitCode, 101);  // the runtime's disk write error
    EXPECT_EQ(failed.output, c.output);
    EXPECT_TRUE(failed.errors.starts_with("Runtime error 101\n")) << failed.errors;
    EXPECT_NE(failed.errors.find("Standard output failed during the run"), std::string::npos);
    EXPECT_FALSE(FileThere("run/CUSTDB._SA"));
    EXPECT_FALSE(FileThere("run/ACTDB._SA"));
    ExpectReferenceStores("run", 150, 120);
  }
}

// Before the rebuilds start, a console that cannot be written ends the
// program at once with the runtime's report, as it always did.
TEST_F(ProgramTest, ConsoleFailingBeforeTheRebuildIsTheRuntimesError101) {
  PutEmptyDatabases();
  const std::vector<std::string> before = DirectoryNames();
  const RunResult run = RunProgram(
      "/bin/sh", {"-c", std::string("exec ") + kRekeyPath + " >/dev/full"}, dir(), "y\n");
  EXPECT_EQ(run.exitCode, 101);
  EXPECT_EQ(run.errors, "Runtime error 101\n");
  EXPECT_EQ(DirectoryNames(), before);
}

// Standard output, input or error closed when the program starts: the
// program opens /dev/null in its place, so no file of the run (the emulated
// expanded memory, a database file) takes the descriptor and receives the
// console's output or answers the question.
TEST_F(ProgramTest, ClosedStandardDescriptorsAreOpenedOnTheNullDevice) {
  const Bytes customers = DataFile(DataHeader{}, Customers(150));
  const Bytes activities = Activities(120, 150);
  ReferenceRun("ref", customers, activities);
  struct Case {
    std::vector<int> closed;
    std::vector<std::string> args;
    int exitCode;
    bool rebuilt;
  };
  const Case cases[] = {
      {{1}, {}, 0, true},         // the answer from the pipe, no output
      {{0}, {}, 0, false},        // no input: the answer is no
      {{0}, {"--yes"}, 0, true},  // no input, the answer given
      {{2}, {}, 0, true},
      {{0, 1, 2}, {"--yes"}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.closed));
    std::filesystem::remove_all("run");
    PutOldFiles("run", customers, activities);
    const RunResult run =
        RunProgram(test_support::ProgramRun{kRekeyPath, c.args, dir() + "/run", "y\n", c.closed});
    EXPECT_EQ(run.exitCode, c.exitCode);
    const bool outputClosed = std::find(c.closed.begin(), c.closed.end(), 1) != c.closed.end();
    if (outputClosed) {
      EXPECT_EQ(run.output, "");
    }
    if (c.rebuilt) {
      ExpectReferenceStores("run", 150, 120);
    } else {
      EXPECT_EQ(DirectoryNames("run"), (std::vector<std::string>{"ACTDB._DA", "CUSTDB._DA"}));
      EXPECT_EQ(run.output, DialogueHead() + "\nREKEY.EXE aborted...\n");
    }
  }
}

TEST_F(ProgramTest, FailingFileCallInTheActivityStepIsReportedAndTheNextRunCompletes) {
  const Bytes customers = DataFile(DataHeader{}, Customers(5));
  const Bytes activities = Activities(12, 5);
  ReferenceRun("ref", customers, activities);
  PutOldFiles("run", customers, activities);
  // Removes: three by each create (index, journal, data file) and one of
  // each set-aside copy; the 8th is the delete of ACTDB._SA.
  const RunResult failed = Driver(dir() + "/run", {"--call-fault", "remove", "8"});
  EXPECT_EQ(failed.exitCode, 49);
  EXPECT_EQ(failed.output,
            AnsweredYes() + Steps("", "") + "Rebuild of ACTDB failed, error : 10140\n" +
                BuiltFixSummary());
  EXPECT_EQ(ReadFileBytes("run/ACTDB._DA").at(20), 1);
  EXPECT_EQ(ReadFileBytes("run/ACTDB._SA"), activities);

  ExpectNextRunCompletes(dir(), Steps("", ""), 5, 12);
}

// An error of the expanded-memory manager in the middle of a rebuild is a
// failure: the heap's report, exit code 49, the store being built left
// marked as not closed (also when the error comes inside an engine call
// before any page was changed), and the next run completes.
TEST_F(ProgramTest, ExpandedMemoryFailureDuringARebuildStopsWith49) {
  const Bytes customers = DataFile(DataHeader{}, Customers(300));
  const Bytes activities = Activities(20, 300);
  ReferenceRun("ref", customers, activities);
  struct Case {
    const char* function;  // EMS function (hex) that fails from the Nth call on
    const char* after;
    const char* error;     // the heap's error
  };
  const Case cases[] = {
      {"44", "0", "145"}, {"44", "2", "145"}, {"47", "0", "110"},
      {"47", "5", "110"}, {"48", "0", "112"}, {"48", "5", "112"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " after " + c.after);
    std::filesystem::remove_all("run");
    PutOldFiles("run", customers, activities);
    const RunResult failed =
        Driver(dir() + "/run", {"--ems-fault", c.function, "80", c.after});
    EXPECT_EQ(failed.exitCode, 49);
    EXPECT_EQ(failed.output,
              AnsweredYes() + kProcessing + "...\nEMSHeap: error " + c.error + "\n");
    EXPECT_EQ(ReadFileBytes("run/CUSTDB._DA").at(20), 1);
    EXPECT_EQ(ReadFileBytes("run/ACTDB._DA"), activities);

    ExpectNextRunCompletes(dir(), Steps("...", ""), 300, 20);
  }
}

// Before the start-up has completed the same errors end the program with
// the start-up's code 251, and no database file is touched.
TEST_F(ProgramTest, ExpandedMemoryFailureInTheStartUpEndsWith251) {
  const Bytes customers = DataFile(DataHeader{}, Customers(3));
  const Bytes activities = Activities(2, 3);
  bool heapError = false;
  for (const char* function : {"43", "44", "47", "48"}) {
    for (int after = 0; after < 12; ++after) {
      SCOPED_TRACE(std::string(function) + " after " + std::to_string(after));
      std::filesystem::remove_all("run");
      PutOldFiles("run", customers, activities);
      const RunResult failed = Driver(
          dir() + "/run", {"--ems-fault-at-start", function, "80", std::to_string(after)});
      if (failed.exitCode == 0) continue;  // the start-up made fewer such calls
      EXPECT_EQ(failed.exitCode, 251) << failed.output;
      heapError = heapError || failed.output.find("EMSHeap: error") != std::string::npos;
      EXPECT_EQ(DirectoryNames("run"), (std::vector<std::string>{"ACTDB._DA", "CUSTDB._DA"}));
    }
  }
  EXPECT_TRUE(heapError);
}

// A host that refuses the memory of the page frame: the EMS heap cannot
// start, which is the start-up's failure 6.
TEST_F(ProgramTest, PageFrameRefusedByTheHostIsAStartUpFailure) {
  PutEmptyDatabases();
  const std::vector<std::string> before = DirectoryNames();
  const RunResult run = Driver(dir(), {"--refuse-frame"});
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 251);
  const std::string rule(32, '_');
  EXPECT_EQ(run.output, AnsweredYes() + "\nInit EMS error\nEMS pages to leave free 2035\n" + rule +
                            "\nFatal Error: 9 6 251 0\n" + rule + "\n\n");
  EXPECT_EQ(DirectoryNames(), before);
}

// Two programs in one data directory: the one that started first holds the
// directory from its start (here while it waits at its question); a second
// one refuses at once, on standard error and with exit code 252, touching
// nothing, and the first one then runs as if alone.
TEST_F(ProgramTest, SecondProgramInTheSameDirectoryIsRefusedAndTheFirstIsUnharmed) {
  const Bytes customers = DataFile(DataHeader{}, Customers(120));
  const Bytes activities = Activities(30, 120);
  ReferenceRun("ref", customers, activities);
  struct Case {
    const char* first;
    const char* firstQuestion;
    const char* second;
  };
  const Case cases[] = {
      {kRekeyPath, "(Y/N) ?", kRekeyPath},
      {kRekeyPath, "(Y/N) ?", kDbmakePath},
      {kDbmakePath, "(Y/N):", kRekeyPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    std::filesystem::remove_all("run");
    PutOldFiles("run", customers, activities);
    std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR) + "/cvmsg.err", "run/cvmsg.err");
    const std::vector<std::string> before = DirectoryNames("run");

    test_support::StartedProgram first = test_support::StartProgram(c.first, {}, dir() + "/run");
    ASSERT_GT(first.pid, 0);
    std::string seen;
    ASSERT_TRUE(test_support::ReadUntil(first.output, seen, c.firstQuestion)) << seen;

    const std::string name = std::filesystem::path(c.second).filename();
    for (const char* answers : {"y\n", ""}) {
      const RunResult second = RunProgram(c.second, {}, dir() + "/run", answers);
      EXPECT_EQ(second.exitCode, 252);
      EXPECT_EQ(second.output, "");
      EXPECT_EQ(second.errors,
                name + ": the data directory is in use by another program; nothing was touched\n");
      EXPECT_EQ(DirectoryNames("run"), before);
      EXPECT_EQ(ReadFileBytes("run/CUSTDB._DA"), customers);
      EXPECT_EQ(ReadFileBytes("run/ACTDB._DA"), activities);
    }

    if (std::string(c.first) == kRekeyPath) {
      const RunResult done = test_support::FinishProgram(first, "y\n", seen);
      EXPECT_EQ(done.exitCode, 0);
      EXPECT_TRUE(done.errors.starts_with("\nSummary of the rebuild:\n")) << done.errors;
      EXPECT_EQ(done.output, AnsweredYes() + Steps(".", "") + kRebuilt + BuiltFixSummary());
      ExpectReferenceStores("run", 120, 30);
    } else {
      // dbmake declines, then waits for a key.
      const RunResult done = test_support::FinishProgram(first, "n\n\n", seen);
      EXPECT_EQ(done.exitCode, 0);
      EXPECT_EQ(done.errors, "");
      EXPECT_EQ(DirectoryNames("run"), before);
    }
    // Once the first has ended, the directory is free again.
    EXPECT_EQ(Rekey(dir() + "/run", "n\n").exitCode, 0);
  }
}

// Names that differ only in case: a program that needs such a name (for a
// file it creates, renames or deletes: any second spelling; for a file it
// only reads: several spellings and not its own) refuses at once with a line
// naming the files and exit code 253, touching nothing. One spelling that is
// not the program's own is the file the program means.
TEST_F(ProgramTest, NamesThatDifferOnlyInCaseAreRefused) {
  const Bytes customers = DataFile(DataHeader{}, Customers(3));
  const Bytes activities = Activities(2, 3);
  const Bytes other = Text("the user's own file");
  struct Case {
    const char* program;
    std::vector<std::pair<std::string, Bytes>> files;
    std::string refusal;  // empty: not refused
  };
  const std::string shipped = std::string(CORVANE_SOURCE_DIR) + "/cvmsg.err";
  const Bytes messages = ReadFileBytes(shipped);
  const Case cases[] = {
      {kRekeyPath,
       {{"CUSTDB._DA", customers}, {"custdb._da", other}, {"ACTDB._DA", activities}},
       "rekey: file names that differ only in case: CUSTDB._DA, custdb._da; "
       "nothing was touched\n"},
      {kRekeyPath,
       {{"CustDB._DA", customers}, {"custdb._da", other}, {"ACTDB._DA", activities}},
       "rekey: file names that differ only in case: CustDB._DA, custdb._da; "
       "nothing was touched\n"},
      {kRekeyPath,
       {{"CUSTDB._DA", customers}, {"ACTDB._DA", activities}, {"actdb._ms", other},
        {"ACTDB._MS", other}},
       "rekey: file names that differ only in case: ACTDB._MS, actdb._ms; "
       "nothing was touched\n"},
      {kRekeyPath,
       {{"CUSTDB._DA", customers}, {"ACTDB._DA", activities}, {"custlog._fx", {}},
        {"CUSTLOG._FX", other}},
       "rekey: file names that differ only in case: CUSTLOG._FX, custlog._fx; "
       "nothing was touched\n"},
      {kDbmakePath,
       {{"CVMSG.ERR", messages}, {"Cvmsg.err", messages}},
       "dbmake: file names that differ only in case: CVMSG.ERR, Cvmsg.err; "
       "nothing was touched\n"},
      {kDbmakePath,
       {{"cvmsg.err", messages}, {"ACTDB._IX", other}, {"actdb._ix", other}},
       "dbmake: file names that differ only in case: ACTDB._IX, actdb._ix; "
       "nothing was touched\n"},
      // One spelling of each: the files as copied from DOS media.
      {kRekeyPath, {{"custdb._da", customers}, {"actdb._da", activities}}, ""},
      {kDbmakePath, {{"cvmsg.err", messages}, {"CVMSG.ERR", messages}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal.empty() ? c.files[0].first : c.refusal);
    std::filesystem::remove_all("run");
    std::filesystem::create_directory("run");
    for (const auto& [name, bytes] : c.files) WriteFileBytes("run/" + name, bytes);
    const std::vector<std::string> before = DirectoryNames("run");
    const RunResult run = RunProgram(c.program, {}, dir() + "/run", "y\n\n");
    if (c.refusal.empty()) {
      EXPECT_EQ(run.exitCode, 0) << run.output;
      // rekey's summary of the run is all it writes there.
      const std::string summary = "\nSummary of the rebuild:\n";
      EXPECT_EQ(run.errors.substr(0, c.program == kRekeyPath ? summary.size() : 0),
                c.program == kRekeyPath ? summary : "")
          << run.errors;
      if (c.program != kRekeyPath) {
        EXPECT_EQ(run.errors, "");
      }
      continue;
    }
    EXPECT_EQ(run.exitCode, 253);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.refusal);
    EXPECT_EQ(DirectoryNames("run"), before);
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(ReadFileBytes("run/" + name), bytes) << name;
  }
}

// A kill at any write of the rebuilds' preparation never leaves a store that
// opens (an empty database the application would take for the real one)
// beside its set-aside copy: the new data file is marked as not closed from
// its first header on.
TEST_F(ProgramTest, KillWhileTheNewStoreIsMadeNeverLeavesAStoreThatOpens) {
  const Bytes customers = DataFile(DataHeader{}, Customers(3));
  const Bytes activities = Activities(2, 3);
  int kills = 0;
  for (int n = 0; n < 400; ++n) {
    SCOPED_TRACE("killed at write " + std::to_string(n));
    std::filesystem::remove_all("run");
    PutOldFiles("run", customers, activities);
    const RunResult run = Driver(dir() + "/run", {"--write-fault", std::to_string(n), "stop"});
    if (run.exitCode == 0) break;  // the run made fewer writes
    ASSERT_EQ(run.exitCode, 137);
    ++kills;
    for (const std::string store : {"run/CUSTDB", "run/ACTDB"}) {
      if (!FileThere(store + "._SA")) continue;
      engine::RecordStore* opened = nullptr;
      engine::OpenStore(&opened, store, true, true, false, false);
      EXPECT_FALSE(engine::EngineOk) << store;
      if (opened != nullptr) engine::CloseStore(&opened);
    }
  }
  EXPECT_GT(kills, 20);
}

}  // namespace
}  // namespace rekey_test
