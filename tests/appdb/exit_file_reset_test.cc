// The exit-time step ExitFileReset: unarmed at every end, armed on files of
// 50 or more and of fewer bytes, the open retries, the heap test, positions
// outside the block, and its place in the exit chain.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "appdb/exit_file_reset.h"
#include "engine/status.h"
#include "platform/dos_calls.h"
#include "platform/exit_chain.h"
#include "platform/heap.h"
#include "platform/record_file.h"
#include "tests/appdb/appdb_support.h"

namespace {

using appdb_test::AppDbTest;
using appdb_test::Bytes;
using appdb_test::ReadFileBytes;
using appdb_test::WriteFileBytes;

// Checks the exit step that zeroes one byte of a file, both through RunExitChain after Arm has set
// the globals it reads and by calling ClearFileByte directly with a block length and a position.
// Results are read from the engine status and from the file's bytes. Failures are brought about by
// replaced DOS calls, a write fault, a file lock or a small heap. Test files count up from 1, so
// none of their bytes is zero beforehand and a cleared one shows.
Bytes Counting(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i + 1);
  return b;
}

void Arm(const char* name, uint16_t position) {
  appdb::ResetArmed = true;
  appdb::ResetFileName = name;
  appdb::ResetBytePosition = position;
}

TEST_F(AppDbTest, UnarmedStepOnlyResetsTheStatus) {
  appdb::JoinExitFileReset();
  // Leaves an error standing, so the clean status below can only come from the step.
  engine::Fail(engine::kDiskFull);
  platform::RunExitChain();
  EXPECT_TRUE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, 0);
  EXPECT_TRUE(appdb_test::DirectoryNames().empty());
}

int StepsRun = 0;
bool ResetRanBeforeIt = false;
void EarlierStep() {
  ++StepsRun;
  // The test sets a failure first, so this is true only if the reset step has already cleared it.
  ResetRanBeforeIt = engine::EngineOk;
}

TEST_F(AppDbTest, TheRememberedStepRunsNext) {
  // Must be set before JoinExitFileReset, which remembers the step it finds here and lets it run
  // next.
  platform::ExitProc = &EarlierStep;
  appdb::JoinExitFileReset();
  engine::Fail(engine::kDiskFull);
  platform::RunExitChain();
  EXPECT_EQ(StepsRun, 1);
  EXPECT_TRUE(ResetRanBeforeIt);
}

TEST_F(AppDbTest, ArmedOnALongerFileClearsOneByte) {
  const Bytes original = Counting(60);
  WriteFileBytes("flags.dat", original);
  Arm("flags.dat", 3);
  appdb::JoinExitFileReset();
  platform::RunExitChain();
  EXPECT_TRUE(engine::EngineOk);
  Bytes expected = original;
  // Positions count from 1, so position 3 is index 2.
  expected[2] = 0;
  EXPECT_EQ(ReadFileBytes("flags.dat"), expected);
  EXPECT_EQ(platform::FileMode, 2);
}

TEST_F(AppDbTest, ArmedOnExactlyFiftyBytesClearsTheLastByte) {
  WriteFileBytes("flags.dat", Counting(50));
  // The file is just as long as the block, and 50 is the last position inside it.
  appdb::ClearFileByte("flags.dat", 50, 50);
  EXPECT_TRUE(engine::EngineOk);
  Bytes expected = Counting(50);
  expected[49] = 0;
  EXPECT_EQ(ReadFileBytes("flags.dat"), expected);
}

TEST_F(AppDbTest, ArmedOnATenByteFileWritesNothing) {
  WriteFileBytes("flags.dat", Counting(10));
  Arm("flags.dat", 3);
  appdb::JoinExitFileReset();
  platform::RunExitChain();
  EXPECT_FALSE(engine::EngineOk);
  // Position 3 exists in the file, but ten bytes cannot fill the block of 50, so the run ends with
  // an error before anything is written.
  EXPECT_EQ(engine::EngineError, 9600);
  EXPECT_EQ(ReadFileBytes("flags.dat"), Counting(10));
  EXPECT_EQ(platform::FileMode, 2);
}

int OpenCalls = 0;
int CountingOpen(const char* name, uint8_t mode, int16_t* handle) {
  ++OpenCalls;
  return platform::DefaultDosCalls().open(name, mode, handle);
}

TEST_F(AppDbTest, MissingFileGives10305AfterElevenTries) {
  platform::ScopedDosCall open(&platform::DosCallTable::open, &CountingOpen);
  appdb::ClearFileByte("absent.dat", 50, 3);
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, 10305);
  // One first try and ten retries.
  EXPECT_EQ(OpenCalls, 11);
  EXPECT_FALSE(appdb_test::FileThere("absent.dat"));
}

TEST_F(AppDbTest, FileHeldExclusivelyElsewhereGives10305) {
  WriteFileBytes("flags.dat", Counting(60));
  const int fd = open("flags.dat", O_RDWR);
  ASSERT_GE(fd, 0);
  // An flock lock belongs to the open file description, so it also stands against a second open in
  // this same process and no child is needed. LOCK_NB makes a lock that cannot be had fail the
  // test instead of hanging it.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  appdb::ClearFileByte("flags.dat", 50, 3);
  EXPECT_EQ(engine::EngineError, 10305);
  close(fd);
  EXPECT_EQ(ReadFileBytes("flags.dat"), Counting(60));
}

TEST_F(AppDbTest, HeapTooSmallForTheBlockGives10304) {
  // 48 bytes of heap cannot hold the block of 50.
  platform::HeapReset(48);
  WriteFileBytes("flags.dat", Counting(60));
  appdb::ClearFileByte("flags.dat", 50, 3);
  EXPECT_EQ(engine::EngineError, 10304);
  EXPECT_EQ(ReadFileBytes("flags.dat"), Counting(60));
}

TEST_F(AppDbTest, PositionOutsideTheBlockWritesNothing) {
  WriteFileBytes("flags.dat", Counting(60));
  // The valid positions are 1 to 50. Position 51 exists in this file of 60 bytes but lies past the
  // block; it is passed over without an error, like 0 and 65535.
  for (const uint16_t position : {0, 51, 65535}) {
    SCOPED_TRACE(position);
    appdb::ClearFileByte("flags.dat", 50, position);
    EXPECT_TRUE(engine::EngineOk);
    EXPECT_EQ(ReadFileBytes("flags.dat"), Counting(60));
  }
}

// A close that closes the file but reports an invalid handle.
int ComplainingClose(int16_t handle) {
  platform::DefaultDosCalls().close(handle);
  // Invalid handle is DOS error 6, which gives the 9506 in the table below: 9500 + 6.
  return platform::kDosInvalidHandle;
}

struct WriteOutcomeCase {
  // Becomes part of the test's name, so it must be unique and hold only letters and digits.
  const char* name;
  platform::IoSeam::Fault writeFault;  // on the one write of the block
  bool closeComplains;
  int16_t code;                        // EngineError afterwards
};

// The write reports its own I/O error number as it is (the runtime's 101 for
// a short write, the DOS error number for a failed one); only a failed close
// after an otherwise clean run adds 9500.
const WriteOutcomeCase kWriteOutcomes[] = {
    {"ShortWriteIs101", platform::IoSeam::Fault::kShort, false, 101},
    {"FailedWriteIsItsDosError", platform::IoSeam::Fault::kFail, false,
     platform::kDosGeneralFailure},
    {"FailedCloseAfterACleanWriteIs9506", platform::IoSeam::Fault::kNone, true, 9506},
    {"FailedCloseKeepsTheWriteError", platform::IoSeam::Fault::kShort, true, 101},
};

class WriteOutcomes : public AppDbTest,
                      public ::testing::WithParamInterface<WriteOutcomeCase> {};

TEST_P(WriteOutcomes, FinishWithTheCodeOfTheFirstFailure) {
  const WriteOutcomeCase& c = GetParam();
  WriteFileBytes("flags.dat", Counting(60));
  // Armed only once the test file is in place, so that the fault is left for the write under test.
  if (c.writeFault != platform::IoSeam::Fault::kNone) platform::ArmWriteFault(0, c.writeFault);
  {
    // The replacement lasts to the end of this block, so the checks after it run with the former
    // close again.
    platform::ScopedDosCall close(&platform::DosCallTable::close,
                                  c.closeComplains ? &ComplainingClose
                                                   : platform::DefaultDosCalls().close);
    appdb::ClearFileByte("flags.dat", 50, 3);
  }
  // Takes away a fault that was not used up, so that it cannot hit a later write.
  platform::DisarmWriteFault();
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, c.code);
  EXPECT_EQ(platform::FileMode, 2);
}

INSTANTIATE_TEST_SUITE_P(Ends, WriteOutcomes, ::testing::ValuesIn(kWriteOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppDbTest, BufferIsGivenBack) {
  WriteFileBytes("flags.dat", Counting(60));
  // Taken after the file is written and just before the call, so a difference afterwards would be
  // memory the call kept.
  const uint32_t before = platform::MemAvail();
  appdb::ClearFileByte("flags.dat", 50, 3);
  EXPECT_EQ(platform::MemAvail(), before);
}

}  // namespace
