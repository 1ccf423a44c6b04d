// The power-loss model of the crash tests, and the directory commit of the
// platform-call table it watches: what the recorder logs of writes, cuts,
// creates, renames and deletes made through the platform, and which of them
// a power loss keeps: committed contents and synced entries always, the
// rest never with seed 0 and in part (torn at a sector boundary) with some
// seed.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/dos_calls.h"
#include "tests/platform/scratch_dir.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/power_loss.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using test_support::Bytes;
using test_support::DirectoryImage;
using test_support::PowerLoss;

class PowerLossModelTest : public test_support::FreshStateTest {
 protected:
  void SetUp() override {
    RestoreDosCalls();
    ASSERT_TRUE(logs_.Make("/tmp/powerloss-model-XXXXXX"));
    log_ = logs_.path() + "/log";
  }
  void TearDown() override { test_support::RemovePowerLossRecorder(); }

  static int16_t Create(const char* name) {
    int16_t h = -1;
    EXPECT_EQ(DosCalls.create(name, &h), kDosOk);
    return h;
  }
  static void Write(int16_t h, const Bytes& bytes) {
    uint16_t done = 0;
    EXPECT_EQ(DosWriteRaw(h, bytes.data(), static_cast<uint16_t>(bytes.size()), &done), kDosOk);
  }

  testing_support::ScratchDir dir_;
  test_support::TempDir logs_;
  std::string log_;
};

TEST_F(PowerLossModelTest, OnlyCommittedContentsAndSyncedEntriesSurviveSeedZero) {
  test_support::WriteFileBytes("OLD", Bytes(10, 1));
  test_support::WriteFileBytes("MOVED", Bytes(3, 2));
  test_support::InstallPowerLossRecorder(".", log_);
  const int16_t a = Create("A");
  Write(a, Bytes(700, 0xAA));
  ASSERT_EQ(DosCalls.commit(a), kDosOk);
  ASSERT_EQ(DosCalls.syncDirectory("A"), kDosOk);  // A and its 700 bytes are durable
  Write(a, Bytes(5, 0xBB));                          // pending
  ASSERT_EQ(DosCalls.close(a), kDosOk);
  const int16_t b = Create("B");                     // entry pending
  Write(b, Bytes(4, 0xCC));
  ASSERT_EQ(DosCalls.commit(b), kDosOk);
  ASSERT_EQ(DosCalls.close(b), kDosOk);
  ASSERT_EQ(DosCalls.rename("MOVED", "THERE"), kDosOk);
  ASSERT_EQ(DosCalls.remove("OLD"), kDosOk);
  test_support::RemovePowerLossRecorder();

  const PowerLoss loss(log_);
  ASSERT_EQ(loss.error(), "");
  EXPECT_EQ(loss.Everything(), test_support::ReadDirectoryImage("."));
  EXPECT_EQ(loss.PendingEntries(), 3u);
  EXPECT_EQ(loss.PendingChanges(), 1u);
  std::string lost;
  const DirectoryImage after = loss.After(0, &lost);
  EXPECT_EQ(after, (DirectoryImage{{"A", Bytes(700, 0xAA)}, {"MOVED", Bytes(3, 2)},
                                   {"OLD", Bytes(10, 1)}}))
      << lost;
  EXPECT_EQ(lost,
            "dropped create of B\n"
            "dropped rename of MOVED to THERE\n"
            "dropped delete of OLD\n"
            "dropped write of 5 bytes to A at 700\n");
}

// A cut (a write of 0 bytes) and a create over an existing file are changes
// of its contents, pending until the file is committed.
TEST_F(PowerLossModelTest, CutsAndCreatesOverAFileArePendingContents) {
  test_support::WriteFileBytes("F", Bytes(100, 7));
  test_support::WriteFileBytes("G", Bytes(50, 8));
  test_support::InstallPowerLossRecorder(".", log_);
  int16_t f = -1;
  ASSERT_EQ(DosCalls.open("F", kOpenReadWrite, &f), kDosOk);
  ASSERT_EQ(DosSeekRaw(f, 10, kSeekStart, nullptr), kDosOk);
  ASSERT_EQ(DosWriteRaw(f, nullptr, 0, nullptr), kDosOk);
  ASSERT_EQ(DosCalls.close(f), kDosOk);
  const int16_t g = Create("G");
  ASSERT_EQ(DosCalls.close(g), kDosOk);
  test_support::RemovePowerLossRecorder();

  const PowerLoss loss(log_);
  EXPECT_EQ(loss.Everything(), (DirectoryImage{{"F", Bytes(10, 7)}, {"G", Bytes{}}}));
  EXPECT_EQ(loss.PendingEntries(), 0u);
  EXPECT_EQ(loss.After(0), (DirectoryImage{{"F", Bytes(100, 7)}, {"G", Bytes(50, 8)}}));
}

// Over many seeds, a pending write of three sectors is kept, dropped, and
// torn only at its sector boundaries.
TEST_F(PowerLossModelTest, SeedsKeepDropOrTearAtSectorBoundaries) {
  test_support::WriteFileBytes("S", Bytes{});
  test_support::InstallPowerLossRecorder(".", log_);
  int16_t s = -1;
  ASSERT_EQ(DosCalls.open("S", kOpenReadWrite, &s), kDosOk);
  ASSERT_EQ(DosSeekRaw(s, 100, kSeekStart, nullptr), kDosOk);
  Write(s, Bytes(1400, 0x5A));  // 100 .. 1500: boundaries at 512 and 1024
  ASSERT_EQ(DosCalls.close(s), kDosOk);
  test_support::RemovePowerLossRecorder();

  const PowerLoss loss(log_);
  std::set<size_t> sizes;
  for (uint64_t seed = 1; seed < 64; ++seed) sizes.insert(loss.After(seed).at("S").size());
  EXPECT_EQ(sizes, (std::set<size_t>{0, 512, 1024, 1500}));
}

using SyncDirectoryTest = test_support::FreshStateTest;

TEST_F(SyncDirectoryTest, CommitsTheDirectoryOfAName) {
  testing_support::ScratchDir dir;
  ASSERT_EQ(::mkdir("sub", 0777), 0);
  EXPECT_EQ(DosCalls.syncDirectory("X"), kDosOk);
  EXPECT_EQ(DosCalls.syncDirectory("sub\\X"), kDosOk);
  EXPECT_EQ(DosCalls.syncDirectory((dir.path() + "/sub/X").c_str()), kDosOk);
  EXPECT_EQ(DosCalls.syncDirectory("nodir\\X"), kDosPathNotFound);
}

}  // namespace
}  // namespace platform
