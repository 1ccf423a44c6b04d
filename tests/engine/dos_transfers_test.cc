// Positioned transfers and zero-filling: the pieces each makes (counted
// through the I/O seam), the bytes on disk, and their failures.
#include "engine/dos_file.h"
#include "engine/status.h"
#include "platform/dos_calls.h"
#include "tests/platform/scratch_dir.h"
#include "tests/support/fresh_state_test.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

using testing_support::GetFile;
using testing_support::PutFile;
using testing_support::ScratchDir;

// Holds the byte count of every piece the seam reports, in call order, for reads and writes alike.
// A test installs RecordPiece, runs one transfer, takes the hook off and compares the list. Since
// the hook only appends, a test that loops over cases empties the list before each.
std::vector<uint16_t> Pieces;
void RecordPiece(int16_t, uint16_t count) { Pieces.push_back(count); }

// A file of n bytes, byte i being i * 7 mod 251.
std::string Pattern(uint32_t n) {
  // The pattern repeats every 251 bytes, which divides neither 65520 nor 1024, so a piece put at
  // the wrong place shows up in a comparison: byte 0 is 0, but byte 65520 is 65520 * 7 mod 251 =
  // 63.
  std::string s(n, '\0');
  for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 % 251);
  return s;
}

DosFile OpenFile(const char* name) {
  DosFile file = MakeDosFile(name);
  DosOpen(file, false, false);
  EXPECT_TRUE(EngineOk);
  return file;
}

class DosTransfersTest : public test_support::FreshStateTest {
 protected:
  void SetUp() override { Pieces.clear(); }
};

TEST_F(DosTransfersTest, ReadAtReadsInPiecesOfAtMost65520) {
  ScratchDir dir;
  const uint32_t size = 65520 * 2 + 10;
  PutFile("BIG.DAT", Pattern(size));
  struct Case {
    uint32_t offset;
    uint32_t count;
    std::vector<uint16_t> pieces;
  };
  // An exact multiple of 65520 ends without an empty extra piece, while a count of 0 still makes
  // one call, for 0 bytes. The pieces depend on the count alone, not on the offset.
  const Case cases[] = {
      {0, 65520 * 2, {65520, 65520}},
      {0, 65520 * 2 + 1, {65520, 65520, 1}},
      {3, 65521, {65520, 1}},
      {5, 0, {0}},
      {9, 65520, {65520}},
      {1, 100, {100}},
  };
  DosFile file = OpenFile("BIG.DAT");
  platform::Seam.onRead = &RecordPiece;
  const std::string expected = Pattern(size);
  for (const Case& c : cases) {
    Pieces.clear();
    // One byte more than is asked for, filled with a marker that must still be there after the
    // read.
    std::vector<char> buffer(c.count + 1, '\x55');
    ResetStatus();
    ReadAt(file, c.offset, c.count, buffer.data());
    EXPECT_TRUE(EngineOk) << c.count;
    EXPECT_EQ(Pieces, c.pieces) << c.count;
    EXPECT_EQ(std::string(buffer.data(), c.count), expected.substr(c.offset, c.count))
        << c.count;
    EXPECT_EQ(buffer[c.count], '\x55') << c.count;  // nothing beyond the count
  }
  platform::Seam.onRead = nullptr;
  DosClose(file);
}

TEST_F(DosTransfersTest, ReadAtPastTheEndIsAShortRead) {
  ScratchDir dir;
  PutFile("A.DAT", "0123456789");
  DosFile file = OpenFile("A.DAT");
  char b[8];
  struct Case {
    uint32_t offset;
    uint32_t count;
    int16_t code;
  };
  // The file has 10 bytes: 5 + 5 just fits and 5 + 6 is one too many. Reading 0 bytes at the very
  // end is no short read, as nothing asked for is missing.
  const Case cases[] = {{5, 5, 0}, {5, 6, kShortRead}, {10, 1, kShortRead},
                        {10, 0, 0}, {100, 1, kShortRead}};
  for (const Case& c : cases) {
    // Clears the code of the case before, so that the one compared below comes from this read.
    ResetStatus();
    ReadAt(file, c.offset, c.count, b);
    EXPECT_EQ(EngineError, c.code) << c.offset << "+" << c.count;
  }
  DosClose(file);
}

// A read the OS answers with fewer bytes than asked is the end of the file
// only where the file ends: stopping short of it is a failed read.
TEST_F(DosTransfersTest, AReadThatStopsBeforeTheEndOfTheFileFails) {
  ScratchDir dir;
  PutFile("A.DAT", "0123456789");
  DosFile file = OpenFile("A.DAT");
  // Only reads are made to deliver nothing; every other call, such as the seek, goes through.
  platform::Seam.failCall = [](platform::IoSeam::Call call, int16_t, uint16_t) {
    return call == platform::IoSeam::Call::kRead ? platform::IoSeam::kNothingRead
                                                 : platform::kDosOk;
  };
  char b[8];
  struct Case {
    uint32_t offset;
    uint32_t count;
    int16_t code;
  };
  // With no byte delivered, the offset decides the code: at 9 one byte was still there, so the
  // read failed, while at 10 and 12 the file has ended and the read is merely short. A count of 0
  // gets all it asked for and succeeds.
  const Case cases[] = {{0, 4, kDosFailure}, {9, 1, kDosFailure}, {10, 1, kShortRead},
                        {12, 2, kShortRead}, {5, 0, 0}};
  for (const Case& c : cases) {
    ResetStatus();
    ReadAt(file, c.offset, c.count, b);
    EXPECT_EQ(EngineError, c.code) << c.offset << "+" << c.count;
  }
  platform::Seam.failCall = nullptr;
  // The position is where the read stopped, as after any short read.
  ResetStatus();
  // The handle stays usable after the failed reads: once the seam is cleared, a seek to 3 and a
  // read of 2 bytes give "34".
  EXPECT_TRUE(DosSeek(file, 3));
  EXPECT_TRUE(DosReadExact(file, b, 2));
  EXPECT_EQ(std::string(b, 2), "34");
  DosClose(file);
}

TEST_F(DosTransfersTest, ReadAtStopsAtTheFirstFailingPiece) {
  ScratchDir dir;
  PutFile("A.DAT", Pattern(65520 + 5));
  DosFile file = OpenFile("A.DAT");
  platform::Seam.onRead = &RecordPiece;
  std::vector<char> buffer(65520 * 3);
  // From offset 10 only 65515 of the 65525 bytes remain, so the first of three pieces already
  // comes up short and the other two must not be tried. The hook reports the count asked for,
  // hence 65520 in the list and not 65515.
  ReadAt(file, 10, 65520 * 3, buffer.data());
  platform::Seam.onRead = nullptr;
  EXPECT_EQ(EngineError, kShortRead);
  EXPECT_EQ(Pieces, (std::vector<uint16_t>{65520}));
  DosClose(file);
}

TEST_F(DosTransfersTest, WriteAtWritesInPiecesAndPlacesTheBytes) {
  ScratchDir dir;
  PutFile("A.DAT", "");
  DosFile file = OpenFile("A.DAT");
  const std::string data = Pattern(65520 * 2 + 3);
  platform::Seam.onWrite = &RecordPiece;
  // The file is empty, so writing at 4 leaves a gap of four bytes that must read back as zeros
  // before the data.
  WriteAt(file, 4, static_cast<uint32_t>(data.size()), data.data());
  platform::Seam.onWrite = nullptr;
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(Pieces, (std::vector<uint16_t>{65520, 65520, 3}));
  DosClose(file);
  EXPECT_EQ(GetFile("A.DAT"), std::string(4, '\0') + data);
}

TEST_F(DosTransfersTest, WriteAtWithCountZeroSetsTheFileLength) {
  ScratchDir dir;
  struct Case {
    std::string before;
    uint32_t offset;
    std::string after;
  };
  // The offset becomes the new length, whether that cuts the file or extends it with zeros: ten
  // bytes at 1 leave "0", and "0123" at 6 gains two zero bytes. The explicit length 6 keeps those
  // zeros in the expected string, which would otherwise end at the first of them.
  const Case cases[] = {
      {"0123456789", 1, "0"},
      {"", 1, std::string(1, '\0')},
      {"0123", 0, ""},
      {"0123", 6, std::string("0123\0\0", 6)},
  };
  for (const Case& c : cases) {
    PutFile("A.DAT", c.before);
    DosFile file = OpenFile("A.DAT");
    ResetStatus();
    WriteAt(file, c.offset, 0, nullptr);
    EXPECT_TRUE(EngineOk);
    DosClose(file);
    EXPECT_EQ(GetFile("A.DAT"), c.after) << c.before << " at " << c.offset;
  }
}

TEST_F(DosTransfersTest, WriteAtOnAFullDiskIsDiskFull) {
  ScratchDir dir;
  PutFile("A.DAT", "");
  DosFile file = OpenFile("A.DAT");
  const std::string data = Pattern(65520 + 100);
  // The second piece comes up short.
  platform::ArmWriteFault(1, platform::IoSeam::Fault::kShort);
  WriteAt(file, 0, static_cast<uint32_t>(data.size()), data.data());
  platform::DisarmWriteFault();
  EXPECT_EQ(EngineError, kDiskFull);
  DosClose(file);
  // The first piece is written whole and the short one leaves 50 of its 100 bytes. What reached
  // the disk stays there; the failure does not cut the file back.
  EXPECT_EQ(GetFile("A.DAT"), data.substr(0, 65520 + 50));
}

TEST_F(DosTransfersTest, ZeroFillWritesPiecesOf1024) {
  ScratchDir dir;
  struct Case {
    uint32_t count;
    std::vector<uint16_t> pieces;
  };
  const Case cases[] = {
      {2048, {1024, 1024}},
      {1025, {1024, 1}},
      {1024, {1024}},
      {21, {21}},
      {3000, {1024, 1024, 952}},
  };
  for (const Case& c : cases) {
    PutFile("A.DAT", "abcdefgh");
    DosFile file = OpenFile("A.DAT");
    Pieces.clear();
    platform::Seam.onWrite = &RecordPiece;
    ResetStatus();
    // Starting at 3 checks that "abc" before the range survives and that the file grows to hold
    // the whole fill.
    ZeroFill(file, 3, c.count);
    platform::Seam.onWrite = nullptr;
    EXPECT_TRUE(EngineOk);
    EXPECT_EQ(Pieces, c.pieces) << c.count;
    DosClose(file);
    const std::string tail = c.count + 3 < 8 ? std::string("abcdefgh").substr(3 + c.count) : "";
    EXPECT_EQ(GetFile("A.DAT"), "abc" + std::string(c.count, '\0') + tail) << c.count;
  }
}

TEST_F(DosTransfersTest, ZeroFillOfZeroBytesSetsTheFileLength) {
  ScratchDir dir;
  PutFile("A.DAT", "abcdefgh");
  DosFile file = OpenFile("A.DAT");
  // As with a write of count 0, the file is cut at the offset.
  ZeroFill(file, 3, 0);
  EXPECT_TRUE(EngineOk);
  DosClose(file);
  EXPECT_EQ(GetFile("A.DAT"), "abc");
}

TEST_F(DosTransfersTest, ZeroFillStopsAtTheFirstFailure) {
  ScratchDir dir;
  PutFile("A.DAT", "");
  DosFile file = OpenFile("A.DAT");
  Pieces.clear();
  platform::Seam.onWrite = &RecordPiece;
  // The fault lets one write through and fails the second. The hook sees the failing call too, so
  // two pieces are listed out of the four that 4096 bytes would need, and only the first 1024
  // zeros are on disk.
  platform::ArmWriteFault(1, platform::IoSeam::Fault::kFail);
  ZeroFill(file, 0, 4096);
  platform::DisarmWriteFault();
  platform::Seam.onWrite = nullptr;
  EXPECT_EQ(EngineError, kDosFailure);
  EXPECT_EQ(Pieces, (std::vector<uint16_t>{1024, 1024}));
  DosClose(file);
  EXPECT_EQ(GetFile("A.DAT"), std::string(1024, '\0'));
}

TEST_F(DosTransfersTest, TransfersOnAClosedFileFailAtTheSeek) {
  // The file is named but never opened, so there is no valid handle to seek on.
  DosFile file = MakeDosFile("A.DAT");
  char b[4] = {};
  Pieces.clear();
  platform::Seam.onRead = &RecordPiece;
  platform::Seam.onWrite = &RecordPiece;
  for (int i = 0; i < 3; ++i) {
    // Each of the three operations has to set the error itself, not inherit it from the one
    // before.
    ResetStatus();
    if (i == 0) ReadAt(file, 0, 4, b);
    if (i == 1) WriteAt(file, 0, 4, b);
    if (i == 2) ZeroFill(file, 0, 4);
    EXPECT_EQ(EngineError, kInvalidHandle) << i;
  }
  platform::Seam.onRead = nullptr;
  platform::Seam.onWrite = nullptr;
  // An empty list shows that no operation went on to a read or write after its seek failed.
  EXPECT_TRUE(Pieces.empty());
}

}  // namespace
}  // namespace engine
