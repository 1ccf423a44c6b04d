// The runtime's files of fixed-size records: block transfers, seek, size,
// the open mode of FileMode and the I/O error numbers.
#include "platform/record_file.h"

#include "platform/dos_calls.h"
#include "platform/text_file.h"
#include "tests/platform/scratch_dir.h"
#include "tests/support/fresh_state_test.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using testing_support::GetFile;
using testing_support::PutFile;
using testing_support::ScratchDir;

using RecordFileTest = test_support::FreshStateTest;

// Records here are 4 bytes, so Seek(1) means byte 4 and BBBB replaces bbbb. Reading two records
// from number 2 then gives ccccdddd, which shows that positions and counts are in records, not
// bytes.
TEST_F(RecordFileTest, BlocksAreWrittenAndReadByRecordNumber) {
  ScratchDir dir;
  RecordFile f;
  f.Assign("CUSTLOG._FX", 4);
  f.Rewrite();
  ASSERT_EQ(f.IoResult(), 0);
  f.BlockWrite("aaaabbbbcccc", 3);
  EXPECT_EQ(f.IoResult(), 0);
  EXPECT_EQ(f.Size(), 3u);
  f.Seek(1);
  f.BlockWrite("BBBB", 1);
  // Numbering starts at 0, so record 3 is the place just after the last one; writing there extends
  // the file from 3 to 4 records.
  f.Seek(3);
  f.BlockWrite("dddd", 1);
  EXPECT_EQ(f.Size(), 4u);
  f.Close();
  EXPECT_EQ(f.IoResult(), 0);
  EXPECT_EQ(GetFile("CUSTLOG._FX"), "aaaaBBBBccccdddd");

  f.Reset();
  ASSERT_EQ(f.IoResult(), 0);
  char b[8];
  f.Seek(2);
  f.BlockRead(b, 2);
  EXPECT_EQ(f.IoResult(), 0);
  EXPECT_EQ(std::string(b, 8), "ccccdddd");
  f.Close();
}

TEST_F(RecordFileTest, SizeCountsWholeRecordsAndKeepsThePosition) {
  ScratchDir dir;
  PutFile("A.DAT", "aaaabbbbcc");
  RecordFile f;
  f.Assign("A.DAT", 4);
  f.Reset();
  f.Seek(1);
  // Ten bytes hold two whole records, and the trailing cc is not counted. Reading bbbb next shows
  // that Size left the position at record 1.
  EXPECT_EQ(f.Size(), 2u);
  char b[4];
  f.BlockRead(b, 1);
  EXPECT_EQ(std::string(b, 4), "bbbb");
  f.Close();
}

TEST_F(RecordFileTest, AShortReadIs100UnlessTheCountIsAsked) {
  ScratchDir dir;
  PutFile("A.DAT", "aaaabbbbcc");
  RecordFile f;
  f.Assign("A.DAT", 4);
  f.Reset();
  char b[12];
  f.BlockRead(b, 3);
  EXPECT_EQ(f.IoResult(), kIoReadPastEnd);
  f.Seek(0);
  // The count starts at 99 so that the 2 can only come from the call. Passing it turns the same
  // short read from an error into a result the caller must check.
  uint32_t done = 99;
  f.BlockRead(b, 3, &done);
  EXPECT_EQ(f.IoResult(), 0);
  EXPECT_EQ(done, 2u);
  f.BlockRead(b, 1, &done);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(f.IoResult(), 0);
  f.Close();
}

TEST_F(RecordFileTest, AShortWriteIs101UnlessTheCountIsAsked) {
  ScratchDir dir;
  RecordFile f;
  f.Assign("A.DAT", 4);
  f.Rewrite();
  ArmWriteFault(0, IoSeam::Fault::kShort);
  f.BlockWrite("aaaabbbb", 2);
  EXPECT_EQ(f.IoResult(), kIoDiskFull);
  // The fault is armed again for the second write. Each short write stores one of its two records,
  // aaaa and then cccc, so the count is 1 here.
  ArmWriteFault(0, IoSeam::Fault::kShort);
  uint32_t done = 99;
  f.BlockWrite("ccccdddd", 2, &done);
  EXPECT_EQ(f.IoResult(), 0);
  EXPECT_EQ(done, 1u);
  ArmWriteFault(0, IoSeam::Fault::kFail);
  f.BlockWrite("eeee", 1);
  EXPECT_EQ(f.IoResult(), kDosGeneralFailure);
  f.Close();
  EXPECT_EQ(GetFile("A.DAT"), "aaaacccc");
}

TEST_F(RecordFileTest, ResetUsesFileMode) {
  ScratchDir dir;
  PutFile("A.DAT", "aaaa");
  RecordFile f;
  f.Assign("A.DAT", 4);
  // Reset takes the access from the global FileMode, so it must be set before the open. A
  // read-only open succeeds and only the write is refused.
  FileMode = kOpenRead;
  f.Reset();
  ASSERT_EQ(f.IoResult(), 0);
  f.BlockWrite("bbbb", 1);
  EXPECT_EQ(f.IoResult(), kDosAccessDenied);
  f.Close();
  FileMode = kOpenReadWrite;
  f.Reset();
  f.BlockWrite("bbbb", 1);
  EXPECT_EQ(f.IoResult(), 0);
  f.Close();
  EXPECT_EQ(GetFile("A.DAT"), "bbbb");
}

TEST_F(RecordFileTest, StateAndOpenErrorsHaveTheRuntimeNumbers) {
  ScratchDir dir;
  RecordFile f;
  f.Reset();
  EXPECT_EQ(f.IoResult(), kIoNotBound);
  f.Rewrite();
  EXPECT_EQ(f.IoResult(), kIoNotBound);
  f.Assign("NONE.DAT", 4);
  f.Reset();
  EXPECT_EQ(f.IoResult(), kDosFileNotFound);
  // The failed Reset leaves the file bound but not open, so each operation below has to answer
  // kIoNotOpen.
  char b[4];
  f.BlockRead(b, 1);
  EXPECT_EQ(f.IoResult(), kIoNotOpen);
  f.BlockWrite(b, 1);
  EXPECT_EQ(f.IoResult(), kIoNotOpen);
  f.Seek(0);
  EXPECT_EQ(f.IoResult(), kIoNotOpen);
  f.Size();
  EXPECT_EQ(f.IoResult(), kIoNotOpen);
  f.Close();
  EXPECT_EQ(f.IoResult(), kIoNotOpen);
  f.Assign("NODIR\\NONE.DAT", 4);
  f.Rewrite();
  EXPECT_EQ(f.IoResult(), kDosPathNotFound);
}

}  // namespace
}  // namespace platform
