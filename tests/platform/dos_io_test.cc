// Raw seek, read and write: the 32-bit file position, writes of 0 bytes,
// and the seam that counts transfers and injects write faults.
#include "platform/dos_calls.h"
#include "tests/platform/dos_handles.h"
#include "tests/platform/scratch_dir.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

using testing_support::GetFile;
using testing_support::OpenReadWrite;
using testing_support::PutFile;
using testing_support::ScratchDir;

// The cases share one handle and run in order, so a relative offset counts from where the case
// before left the position: 4, then 4 + 2 = 6, then 6 - 3 = 3. Reordering the rows changes their
// expected values.
TEST(DosIoTest, SeekFromEachOrigin) {
  ScratchDir dir;
  PutFile("A.DAT", "0123456789");
  const int16_t h = OpenReadWrite("A.DAT");
  struct Case {
    int64_t offset;
    uint8_t origin;
    int error;
    uint32_t position;  // the position afterwards
  };
  // The file holds 10 bytes, so the last row asks for 10 + 0x100000000 - 9 = 0x100000001. It must
  // be refused, where a sum cut to 32 bits would land on 1.
  const Case cases[] = {
      {4, kSeekStart, 0, 4},
      {2, kSeekCurrent, 0, 6},
      {-3, kSeekCurrent, 0, 3},
      {0, kSeekEnd, 0, 10},
      {-10, kSeekEnd, 0, 0},
      {-1, kSeekCurrent, kDosGeneralFailure, 0},        // before the start
      {5, kSeekEnd, 0, 15},                             // past the end is fine
      {0xFFFFFFFFLL, kSeekStart, 0, 0xFFFFFFFFu},       // the last 32-bit position
      {1, kSeekCurrent, kDosGeneralFailure, 0xFFFFFFFFu},  // 4 GiB: refused, not wrapped
      {0x100000000LL, kSeekStart, kDosGeneralFailure, 0xFFFFFFFFu},
      {0x100000000LL - 9, kSeekEnd, kDosGeneralFailure, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    // The preset value shows up if a successful seek fails to store its answer. After a refused
    // seek the value is not checked.
    uint32_t at = 0xDEADBEEF;
    EXPECT_EQ(DosSeekRaw(h, c.offset, c.origin, &at), c.error) << c.offset;
    if (c.error == 0) {
      EXPECT_EQ(at, c.position) << c.offset;
    }
    // A seek by 0 from the current position moves nothing and only reports it. This shows that a
    // refused seek left the position alone: -1 from 0 stays at 0.
    uint32_t now = 0;
    ASSERT_EQ(DosSeekRaw(h, 0, kSeekCurrent, &now), 0);
    EXPECT_EQ(now, c.position) << c.offset;
  }
  DosCalls.close(h);
  // Seeking to 15 or to 0xFFFFFFFF must not lengthen the file by itself; only a write may do that.
  EXPECT_EQ(GetFile("A.DAT"), "0123456789");
}

TEST(DosIoTest, ReadGivesFewerBytesAtTheEnd) {
  ScratchDir dir;
  PutFile("A.DAT", "abcde");
  const int16_t h = OpenReadWrite("A.DAT");
  char b[8] = {};
  uint16_t done = 99;
  EXPECT_EQ(DosReadRaw(h, b, 3, &done), 0);
  EXPECT_EQ(done, 3);
  // After the first 3 of 5 bytes only "de" is left. A short read still returns 0, so a caller
  // learns of the end from done alone.
  EXPECT_EQ(DosReadRaw(h, b, 8, &done), 0);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(std::string(b, 2), "de");
  // Reading at the very end is no error either: it returns 0 with 0 bytes.
  EXPECT_EQ(DosReadRaw(h, b, 8, &done), 0);
  EXPECT_EQ(done, 0);
  DosCalls.close(h);
  // Nothing is opened after the close, so the old number cannot have been given to another file.
  EXPECT_EQ(DosReadRaw(h, b, 8, &done), kDosInvalidHandle);
  EXPECT_EQ(DosReadRaw(-1, b, 8, &done), kDosInvalidHandle);
}

TEST(DosIoTest, WriteOfZeroBytesSetsTheLengthToThePosition) {
  ScratchDir dir;
  PutFile("A.DAT", "0123456789");
  const int16_t h = OpenReadWrite("A.DAT");
  uint16_t done = 99;
  ASSERT_EQ(DosSeekRaw(h, 4, kSeekStart, nullptr), 0);
  // With a count of 0 there is nothing to fetch, so a null buffer is allowed.
  EXPECT_EQ(DosWriteRaw(h, nullptr, 0, &done), 0);
  EXPECT_EQ(done, 0);
  // The position was 4, so the file is cut after "0123". The handle is still open, so the new
  // length must be visible before the close.
  EXPECT_EQ(GetFile("A.DAT"), "0123");
  // Position 6 lies past the new end at 4, so this time the same write lengthens the file, with
  // two zero bytes filling the gap.
  ASSERT_EQ(DosSeekRaw(h, 6, kSeekStart, nullptr), 0);
  EXPECT_EQ(DosWriteRaw(h, nullptr, 0, &done), 0);
  // The length 6 must be given: built from the literal alone, the string would stop at the first
  // zero byte.
  EXPECT_EQ(GetFile("A.DAT"), std::string("0123\0\0", 6));
  DosCalls.close(h);
}

// Both writes would end at exactly 0x100000000: 0xFFFFFFFF + 1 and 0xFFFFFFF0 + 16. That end no
// longer fits a 32-bit position, so each is refused as a whole, not shortened to the bytes that
// would fit.
TEST(DosIoTest, AWriteEndingAt4GiBIsRefused) {
  ScratchDir dir;
  int16_t f = -1;
  ASSERT_EQ(DosCalls.create("B.DAT", &f), 0);
  ASSERT_EQ(DosSeekRaw(f, 0xFFFFFFFFLL, kSeekStart, nullptr), 0);
  uint16_t done = 0;
  EXPECT_EQ(DosWriteRaw(f, "x", 1, &done), kDosGeneralFailure);
  ASSERT_EQ(DosSeekRaw(f, 0xFFFFFFF0LL, kSeekStart, nullptr), 0);
  EXPECT_EQ(DosWriteRaw(f, "0123456789abcdef", 16, &done), kDosGeneralFailure);
  // A single byte written at either position would have made the file nearly 4 GiB long, so an
  // empty file proves nothing was moved.
  EXPECT_EQ(GetFile("B.DAT"), "");
  DosCalls.close(f);
}

// The host may move fewer bytes than asked in one call (network and
// user-space file systems do): a read goes on until it has every byte or the
// file ends, a write until every byte is written.
TEST(DosIoTest, ShortCallsOfTheHostAreContinued) {
  ScratchDir dir;
  // For the write of 10 bytes these limits give different last pieces: 3 + 3 + 3 + 1, 4 + 4 + 2
  // and 9 + 1, besides ten single bytes.
  for (uint16_t limit : {1, 3, 4, 9}) {
    SCOPED_TRACE(limit);
    int16_t h = -1;
    ASSERT_EQ(DosCalls.create("S.DAT", &h), 0);
    Seam.hostPieceLimit = limit;
    uint16_t done = 0;
    EXPECT_EQ(DosWriteRaw(h, "0123456789", 10, &done), 0);
    EXPECT_EQ(done, 10);
    char b[10] = {};
    ASSERT_EQ(DosSeekRaw(h, 2, kSeekStart, nullptr), 0);
    EXPECT_EQ(DosReadRaw(h, b, 8, &done), 0);
    EXPECT_EQ(done, 8);
    EXPECT_EQ(std::string(b, 8), "23456789");
    ASSERT_EQ(DosSeekRaw(h, 6, kSeekStart, nullptr), 0);
    // Only 4 bytes follow position 6. With a limit of 3 the read gets 3, goes on for 1 more, and
    // must then stop at the end of the file instead of asking forever.
    EXPECT_EQ(DosReadRaw(h, b, 8, &done), 0);
    EXPECT_EQ(done, 4);  // the end of the file
    EXPECT_EQ(DosReadRaw(h, b, 8, &done), 0);
    EXPECT_EQ(done, 0);
    // The seam is shared by the whole program, so the limit is lifted before other code moves
    // data.
    Seam.hostPieceLimit = 0;
    DosCalls.close(h);
    EXPECT_EQ(GetFile("S.DAT"), "0123456789");
  }
}

std::vector<uint16_t> WriteCounts;
void RecordWrite(int16_t, uint16_t count) { WriteCounts.push_back(count); }

TEST(DosIoTest, SeamCountsTransfersAndObservesWrites) {
  ScratchDir dir;
  int16_t h = -1;
  ASSERT_EQ(DosCalls.create("A.DAT", &h), 0);
  Seam.onWrite = &RecordWrite;
  // The counters may already hold earlier transfers, so only the differences are compared.
  const uint64_t reads = Seam.reads;
  const uint64_t writes = Seam.writes;
  uint16_t done = 0;
  DosWriteRaw(h, "abc", 3, &done);
  DosWriteRaw(h, "de", 2, &done);
  // A write of 0 bytes is a transfer too: it is counted and reaches the observer with count 0.
  DosWriteRaw(h, nullptr, 0, &done);
  char b[4];
  // The position is 5, the end of the file. The read yields nothing, yet it counts as one.
  DosReadRaw(h, b, 4, &done);
  Seam.onWrite = nullptr;
  EXPECT_EQ(Seam.writes - writes, 3u);
  EXPECT_EQ(Seam.reads - reads, 1u);
  EXPECT_EQ(WriteCounts, (std::vector<uint16_t>{3, 2, 0}));
  DosCalls.close(h);
}

// Makes five writes of "ab" and answers what each returned and the file.
struct Trial {
  std::vector<int> errors;
  std::vector<uint16_t> done;
  std::string file;
};
Trial FiveWrites() {
  Trial t;
  int16_t h = -1;
  EXPECT_EQ(DosCalls.create("T.DAT", &h), 0);
  for (int i = 0; i < 5; ++i) {
    // A write that never stores its count leaves 0xFFFF here, which tells it apart from one that
    // stored 0.
    uint16_t done = 0xFFFF;
    t.errors.push_back(DosWriteRaw(h, "ab", 2, &done));
    t.done.push_back(done);
  }
  DosCalls.close(h);
  t.file = GetFile("T.DAT");
  return t;
}

TEST(DosIoTest, WriteFaultsFireOnTheArmedWrite) {
  ScratchDir dir;
  const uint16_t kUntouched = 0xFFFF;
  struct Case {
    // The number of writes let through before the fault: with 2, the third write is hit.
    int64_t after;
    IoSeam::Fault fault;
    bool persistent;
    std::vector<int> errors;
    std::vector<uint16_t> done;
    std::string file;
  };
  // A failed write moves nothing, so the next one continues at the same place and four good writes
  // give 8 bytes. A short write stores 1 of its 2 bytes and returns 0: "ab", "a", then three times
  // "ab" makes "abaababab".
  const Case cases[] = {
      {0, IoSeam::Fault::kFail, false, {31, 0, 0, 0, 0},
       {kUntouched, 2, 2, 2, 2}, "abababab"},
      {2, IoSeam::Fault::kFail, false, {0, 0, 31, 0, 0},
       {2, 2, kUntouched, 2, 2}, "abababab"},
      {3, IoSeam::Fault::kFail, true, {0, 0, 0, 31, 31},
       {2, 2, 2, kUntouched, kUntouched}, "ababab"},
      {1, IoSeam::Fault::kShort, false, {0, 0, 0, 0, 0}, {2, 1, 2, 2, 2}, "abaababab"},
      {1, IoSeam::Fault::kShort, true, {0, 0, 0, 0, 0}, {2, 1, 1, 1, 1}, "abaaaa"},
      {9, IoSeam::Fault::kFail, false, {0, 0, 0, 0, 0}, {2, 2, 2, 2, 2}, "ababababab"},
  };
  for (const Case& c : cases) {
    ArmWriteFault(c.after, c.fault, c.persistent);
    const Trial t = FiveWrites();
    // Needed before the next trial: a persistent fault would go on firing, and one armed after 9
    // writes is still waiting when five are done.
    DisarmWriteFault();
    EXPECT_EQ(t.errors, c.errors) << "after " << c.after;
    EXPECT_EQ(t.done, c.done) << "after " << c.after;
    EXPECT_EQ(t.file, c.file) << "after " << c.after;
  }
  // Disarmed, nothing fails.
  EXPECT_EQ(FiveWrites().file, "ababababab");
}

TEST(DosIoTest, TheFailureErrorIsChosenByTheTest) {
  ScratchDir dir;
  Seam.failError = kDosAccessDenied;
  ArmWriteFault(0, IoSeam::Fault::kFail);
  const Trial t = FiveWrites();
  EXPECT_EQ(t.errors[0], kDosAccessDenied);
}

TEST(DosIoDeathTest, StopEndsTheProcessLikeAPowerLoss) {
  ScratchDir dir;
  // The statement runs in a child process, so the stop ends only the child, and arming the fault
  // there leaves the seam of this process as it was.
  EXPECT_EXIT(
      {
        ArmWriteFault(2, IoSeam::Fault::kStop);
        FiveWrites();
      },
      testing::ExitedWithCode(137), "");
  // The two writes before the stop reached the file; nothing after.
  EXPECT_EQ(GetFile("T.DAT"), "abab");
}

}  // namespace
}  // namespace platform
