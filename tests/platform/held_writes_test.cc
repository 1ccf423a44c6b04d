// Held writes of a handle: the OS gets nothing until they are written out
// (the room full, a write-out asked for, a cut, the close, the stop), then
// exactly the file that writing through would have made; reads and the end
// of the file through the handle see the held bytes all along.
#include "platform/dos_calls.h"
#include "tests/platform/dos_handles.h"
#include "tests/platform/scratch_dir.h"
#include "tests/support/fresh_state_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace platform {
namespace {

using testing_support::GetFile;
using testing_support::OpenReadWrite;
using testing_support::PutFile;
using testing_support::ReadAt;
using testing_support::ScratchDir;
using testing_support::WriteAt;

// The file as writing through makes it.
void Apply(std::string& model, uint32_t offset, const std::string& bytes) {
  if (model.size() < offset + bytes.size()) model.resize(offset + bytes.size(), '\0');
  model.replace(offset, bytes.size(), bytes);
}

using HeldWritesTest = test_support::FreshStateTest;

TEST_F(HeldWritesTest, HeldWritesReachTheOsOnlyWhenWrittenOutAndMakeTheSameFile) {
  ScratchDir dir;
  std::string model(5000, 'o');
  PutFile("I.DAT", model);
  const int16_t h = OpenReadWrite("I.DAT");
  HoldWrites(h);
  std::mt19937 random(7);
  for (int round = 0; round < 3; ++round) {
    const std::string before = GetFile("I.DAT");
    for (int step = 0; step < 400; ++step) {
      // Page-like writes: the same places again with other lengths, and
      // writes across them, past the end too.
      const uint32_t offset = random() % 3 == 0 ? random() % 40000 : (random() % 30) * 1000;
      std::string bytes(1 + random() % 1500, '\0');
      for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
      WriteAt(h, offset, bytes);
      Apply(model, offset, bytes);
      const uint32_t at = random() % (model.size() + 50);
      const uint16_t count = static_cast<uint16_t>(1 + random() % 3000);
      ASSERT_EQ(ReadAt(h, at, count), at < model.size() ? model.substr(at, count) : "") << step;
      uint32_t size = 0;
      ASSERT_EQ(DosSeekRaw(h, 0, kSeekEnd, &size), kDosOk);
      ASSERT_EQ(size, model.size());
    }
    EXPECT_TRUE(GetFile("I.DAT") == before) << "nothing written out yet";
    bool diskFull = true;
    EXPECT_EQ(WriteOutHeldWrites(h, &diskFull), kDosOk);
    EXPECT_FALSE(diskFull);
    EXPECT_TRUE(GetFile("I.DAT") == model) << round;
  }
  // A cut writes the held writes out first.
  WriteAt(h, 100, "held");
  Apply(model, 100, "held");
  ASSERT_EQ(DosSeekRaw(h, 2000, kSeekStart, nullptr), kDosOk);
  uint16_t done = 0;
  ASSERT_EQ(DosWriteRaw(h, nullptr, 0, &done), kDosOk);
  model.resize(2000);
  EXPECT_TRUE(GetFile("I.DAT") == model);
  // So does the close.
  WriteAt(h, 3000, "after the end");
  Apply(model, 3000, "after the end");
  DosCalls.close(h);
  EXPECT_TRUE(GetFile("I.DAT") == model);
}

// A read in place is the same call of the seam as any read; where the
// handle's writes are held it points into their cache, elsewhere at the
// reader's buffer, and gives the bytes a read gives.
TEST_F(HeldWritesTest, AReadInPlaceTakesTheBytesFromTheCacheOfAHeldFileOnly) {
  ScratchDir dir;
  PutFile("I.DAT", std::string(3000, 'o'));
  PutFile("D.DAT", std::string(3000, 'd'));
  const int16_t held = OpenReadWrite("I.DAT");
  const int16_t plain = OpenReadWrite("D.DAT");
  HoldWrites(held);
  WriteAt(held, 1030, "new");
  for (const int16_t h : {held, plain}) {
    char buffer[100] = {};
    const uint64_t before = Seam.reads;
    ASSERT_EQ(DosSeekRaw(h, 1025, kSeekStart, nullptr), kDosOk);
    uint16_t done = 0;
    const uint8_t* bytes = nullptr;
    ASSERT_EQ(DosReadRawInPlace(h, buffer, 10, &done, &bytes), kDosOk);
    EXPECT_EQ(Seam.reads, before + 1);
    EXPECT_EQ(done, 10);
    EXPECT_EQ(bytes == reinterpret_cast<uint8_t*>(buffer), h == plain);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 10),
              h == held ? "ooooonewoo" : "dddddddddd");
    uint32_t at = 0;
    ASSERT_EQ(DosSeekRaw(h, 0, kSeekCurrent, &at), kDosOk);
    EXPECT_EQ(at, 1035u);
    // Across two units of the held file (1024 bytes each without a
    // layout): read into the buffer.
    ASSERT_EQ(DosSeekRaw(h, 1020, kSeekStart, nullptr), kDosOk);
    ASSERT_EQ(DosReadRawInPlace(h, buffer, 10, &done, &bytes), kDosOk);
    EXPECT_EQ(bytes, reinterpret_cast<uint8_t*>(buffer));
    EXPECT_EQ(std::string(buffer, 10), h == held ? "oooooooooo" : "dddddddddd");
  }
  DosCalls.close(held);
  DosCalls.close(plain);
}

TEST_F(HeldWritesTest, AFullRoomIsWrittenOutAndTheStopWritesThroughAgain) {
  ScratchDir dir;
  PutFile("I.DAT", "");
  const int16_t h = OpenReadWrite("I.DAT");
  HoldWrites(h);
  const std::string page(60000, 'p');
  uint32_t written = 0;
  while (GetFile("I.DAT").empty()) {
    ASSERT_LT(written, 64u << 20) << "the room is bounded";
    WriteAt(h, written, page);
    written += page.size();
  }
  EXPECT_GE(written, 16u << 20);
  bool diskFull = false;
  EXPECT_EQ(StopHoldingWrites(h, &diskFull), kDosOk);
  EXPECT_EQ(GetFile("I.DAT").size(), written);
  WriteAt(h, 0, "through");
  EXPECT_EQ(GetFile("I.DAT").substr(0, 7), "through");
  DosCalls.close(h);
}

}  // namespace
}  // namespace platform
