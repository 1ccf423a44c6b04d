// The read cache behind the DOS transfers: whatever was written, cut or
// extended through any handle of a file, a read gives exactly the bytes the
// OS holds (checked against the file read with plain POSIX calls), across
// blocks, the stream buffer of sequential reads, the end of the file and
// files far larger than the cache.
#include "platform/dos_calls.h"
#include "tests/platform/dos_handles.h"
#include "tests/platform/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

using testing_support::GetFile;
using testing_support::OpenReadWrite;
using testing_support::PutFile;
using testing_support::ReadAt;
using testing_support::ScratchDir;
using testing_support::WriteAt;

// What the OS answers for the same read.
std::string Expected(const std::string& file, uint32_t offset, uint16_t count) {
  if (offset >= file.size()) return "";
  return file.substr(offset, count);
}

// Steps of writes, cuts and reads at random on two handles of one file; with
// onlySequential every read goes on where the last one ended (the stream
// buffer's reads), else reads also go anywhere (the blocks').
void RandomSteps(bool onlySequential) {
  ScratchDir dir;
  std::mt19937 random(1234);
  PutFile("R.DAT", std::string(70000, 'a'));
  // Two handles on the file, as the engine and a second opener may have.
  const int16_t handles[2] = {OpenReadWrite("R.DAT"), OpenReadWrite("R.DAT")};
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  uint32_t sequential = 0;
  for (int step = 0; step < 4000; ++step) {
    const int16_t h = handles[pick(2)];
    const uint32_t size = static_cast<uint32_t>(GetFile("R.DAT").size());
    switch (pick(12)) {
      case 0:
      case 1:
      case 2: {  // a write anywhere, past the end too
        std::string bytes(1 + pick(3000), '\0');
        for (char& c : bytes) c = static_cast<char>('A' + pick(26));
        WriteAt(h, pick(size + 5000), bytes);
        break;
      }
      case 3: {  // a cut or an extension (a write of 0 bytes)
        ASSERT_EQ(DosSeekRaw(h, pick(size + 20000), kSeekStart, nullptr), kDosOk);
        uint16_t done = 0;
        ASSERT_EQ(DosWriteRaw(h, nullptr, 0, &done), kDosOk);
        break;
      }
      case 4:
      case 5:
      case 6:
      case 7: {  // reads going on from one to the next
        const uint16_t count = static_cast<uint16_t>(1 + pick(600));
        const std::string file = GetFile("R.DAT");
        EXPECT_EQ(ReadAt(h, sequential, count), Expected(file, sequential, count)) << step;
        sequential = sequential + count > file.size() + 100 ? 0 : sequential + count;
        break;
      }
      default: {  // a read anywhere
        if (onlySequential) break;
        const uint32_t offset = pick(size + 100);
        const uint16_t count = static_cast<uint16_t>(1 + pick(pick(2) ? 40000 : 4000));
        EXPECT_EQ(ReadAt(h, offset, count), Expected(GetFile("R.DAT"), offset, count)) << step;
      }
    }
  }
  for (int16_t h : handles) DosCalls.close(h);
}

TEST(ReadCacheTest, ReadsGiveWhatTheOsHoldsAfterAnyWritesAndCuts) { RandomSteps(false); }

TEST(ReadCacheTest, SequentialReadsGiveWhatTheOsHoldsAfterAnyWritesAndCuts) {
  RandomSteps(true);
}

// The bytes of a file leave the cache with its last handle: a file changed
// by another program while it was closed reads as it is now.
TEST(ReadCacheTest, AFileOpenedAgainReadsAsTheOsHoldsIt) {
  ScratchDir dir;
  PutFile("C.DAT", "first bytes");
  int16_t h = OpenReadWrite("C.DAT");
  EXPECT_EQ(ReadAt(h, 0, 11), "first bytes");
  DosCalls.close(h);
  PutFile("C.DAT", "other");
  h = OpenReadWrite("C.DAT");
  EXPECT_EQ(ReadAt(h, 0, 11), "other");
  DosCalls.close(h);
}

// A file larger than the cache (8 MiB of blocks), read from start to end and then at
// random, gives its bytes everywhere.
TEST(ReadCacheTest, AFileLargerThanTheCacheReadsRight) {
  ScratchDir dir;
  constexpr uint32_t kSize = 80u << 20;
  auto byteAt = [](uint32_t i) { return static_cast<char>((i * 2654435761u) >> 24); };
  {
    std::string chunk(1 << 20, '\0');
    const int fd = ::open("L.DAT", O_CREAT | O_TRUNC | O_WRONLY, 0666);
    ASSERT_GE(fd, 0);
    for (uint32_t at = 0; at < kSize; at += chunk.size()) {
      for (uint32_t i = 0; i < chunk.size(); ++i) chunk[i] = byteAt(at + i);
      ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    }
    ::close(fd);
  }
  const int16_t h = OpenReadWrite("L.DAT");
  auto check = [&](uint32_t offset, uint16_t count) {
    const std::string got = ReadAt(h, offset, count);
    ASSERT_EQ(got.size(), std::min<uint32_t>(count, kSize - std::min(offset, kSize)));
    for (uint32_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i], byteAt(offset + i)) << offset + i;
    }
  };
  for (uint32_t at = 0; at < kSize; at += 297) check(at, 297);
  std::mt19937 random(99);
  for (int i = 0; i < 20000; ++i) check(random() % (kSize + 10), 1 + random() % 3000);
  DosCalls.close(h);
}

}  // namespace
}  // namespace platform
