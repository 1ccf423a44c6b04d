// Transfers in pieces of at most 65520 bytes, one DOS call each: the pieces
// a transfer is cut into, the stop after a short piece, a failing piece's
// error with the bytes the earlier pieces moved, and the whole records a
// block transfer of a file of records counts from them.
#include "platform/file_var.h"

#include "platform/dos_calls.h"
#include "platform/record_file.h"
#include "tests/platform/scratch_dir.h"
#include "tests/support/fresh_state_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using testing_support::GetFile;
using testing_support::PutFile;
using testing_support::ScratchDir;

// The counts of the DOS reads and writes made, in order.
std::vector<uint16_t> ReadPieces;
std::vector<uint16_t> WritePieces;

// Starts recording afresh.
void WatchPieces() {
  ReadPieces.clear();
  WritePieces.clear();
  Seam.onRead = [](int16_t, uint16_t count) { ReadPieces.push_back(count); };
  Seam.onWrite = [](int16_t, uint16_t count) { WritePieces.push_back(count); };
}

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
  return s;
}

int16_t Create(const char* name) {
  int16_t handle = -1;
  EXPECT_EQ(DosCalls.create(name, &handle), kDosOk);
  return handle;
}

using FilePiecesTest = test_support::FreshStateTest;

TEST_F(FilePiecesTest, TransfersAreCutIntoPiecesOfAtMost65520Bytes) {
  struct Case {
    uint64_t count;
    std::vector<uint16_t> pieces;
  };
  const Case cases[] = {
      {0, {}},
      {1, {1}},
      {65520, {65520}},
      {65521, {65520, 1}},
      {150000, {65520, 65520, 18960}},
  };
  ScratchDir dir;
  WatchPieces();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const std::string data = Pattern(c.count);
    const int16_t handle = Create("P.DAT");
    WritePieces.clear();
    uint64_t done = 99;
    EXPECT_EQ(WriteInPieces(handle, data.data(), c.count, &done), kDosOk);
    EXPECT_EQ(done, c.count);
    EXPECT_EQ(WritePieces, c.pieces);
    ASSERT_EQ(DosSeekRaw(handle, 0, kSeekStart, nullptr), kDosOk);
    std::string back(c.count, '\0');
    ReadPieces.clear();
    EXPECT_EQ(ReadInPieces(handle, back.data(), c.count, &done), kDosOk);
    EXPECT_EQ(done, c.count);
    EXPECT_EQ(ReadPieces, c.pieces);
    EXPECT_TRUE(back == data);
    DosCalls.close(handle);
    EXPECT_TRUE(GetFile("P.DAT") == data);
  }
}

TEST_F(FilePiecesTest, AReadEndsAtTheFirstShortPiece) {
  ScratchDir dir;
  PutFile("P.DAT", Pattern(70000));
  int16_t handle = -1;
  ASSERT_EQ(DosCalls.open("P.DAT", kOpenRead, &handle), kDosOk);
  WatchPieces();
  std::string back(200000, '\0');
  uint64_t done = 0;
  EXPECT_EQ(ReadInPieces(handle, back.data(), back.size(), &done), kDosOk);
  EXPECT_EQ(done, 70000u);
  EXPECT_EQ(ReadPieces, (std::vector<uint16_t>{65520, 65520}));
  EXPECT_TRUE(back.substr(0, 70000) == Pattern(70000));
  DosCalls.close(handle);
}

TEST_F(FilePiecesTest, AWriteEndsAtAShortPieceOrWithTheErrorOfAFailedOne) {
  struct Case {
    IoSeam::Fault fault;
    int rc;
    uint64_t done;  // a short piece takes half of its bytes
  };
  const Case cases[] = {
      {IoSeam::Fault::kShort, kDosOk, 65520 + 32760},
      {IoSeam::Fault::kFail, kDosGeneralFailure, 65520},
  };
  ScratchDir dir;
  WatchPieces();
  const std::string data = Pattern(150000);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    const int16_t handle = Create("P.DAT");
    WritePieces.clear();
    ArmWriteFault(1, c.fault);  // the second piece
    uint64_t done = 0;
    EXPECT_EQ(WriteInPieces(handle, data.data(), data.size(), &done), c.rc);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(WritePieces, (std::vector<uint16_t>{65520, 65520}));  // no third piece
    DosCalls.close(handle);
    EXPECT_TRUE(GetFile("P.DAT") == data.substr(0, c.done));
  }
}

TEST_F(FilePiecesTest, BlockTransfersOfLargeRecordsCountTheWholeRecordsMoved) {
  ScratchDir dir;
  const std::string data = Pattern(150000);
  RecordFile f;
  f.Assign("R.DAT", 50000);
  f.Rewrite();
  // The second piece comes up short: 98280 bytes, one whole record.
  ArmWriteFault(1, IoSeam::Fault::kShort);
  uint32_t done = 99;
  f.BlockWrite(data.data(), 3, &done);
  EXPECT_EQ(f.IoResult(), kIoOk);
  EXPECT_EQ(done, 1u);
  ArmWriteFault(1, IoSeam::Fault::kShort);
  f.Seek(0);
  f.BlockWrite(data.data(), 3);
  EXPECT_EQ(f.IoResult(), kIoDiskFull);
  f.Close();

  PutFile("R.DAT", data.substr(0, 120000));
  f.Reset();
  std::string back(150000, '\0');
  f.BlockRead(back.data(), 3, &done);
  EXPECT_EQ(f.IoResult(), kIoOk);
  EXPECT_EQ(done, 2u);
  EXPECT_TRUE(back.substr(0, 120000) == data.substr(0, 120000));
  f.Seek(0);
  f.BlockRead(back.data(), 3);
  EXPECT_EQ(f.IoResult(), kIoReadPastEnd);
  f.Close();
}

}  // namespace
}  // namespace platform
