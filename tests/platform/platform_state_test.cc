// The platform layer's one reset: every part of its program-wide state back
// as a fresh process has it, the handles the emulated DOS left open closed
// (and nothing else), and the dispositions found before the signal rule put
// back.
#include "platform/platform_state.h"

#include "platform/console.h"
#include "platform/dos_calls.h"
#include "platform/ems_manager.h"
#include "platform/exit_chain.h"
#include "platform/heap.h"
#include "platform/record_file.h"
#include "platform/signals.h"
#include "tests/platform/scratch_dir.h"
#include "tests/support/fresh_state_test.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace platform {
namespace {

using testing_support::PutFile;
using testing_support::ScratchDir;

using PlatformStateTest = test_support::FreshStateTest;

bool Open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

void AStep() {}
int FailingCommit(int16_t) { return kDosGeneralFailure; }
void WatchRead(int16_t, uint16_t) {}

TEST_F(PlatformStateTest, HandlesTheDosLeftOpenAreClosedAndNoOtherDescriptor) {
  ScratchDir dir;
  PutFile("A.DAT", "abc");
  PutFile("B.DAT", "def");
  int16_t left = -1;
  ASSERT_EQ(DosCalls.open("A.DAT", kOpenRead, &left), kDosOk);
  int16_t copy = -1;
  ASSERT_EQ(DosCalls.duplicate(left, &copy), kDosOk);
  // A handle the DOS opened, closed behind its back, whose number the
  // test's own descriptor of another file then takes.
  int16_t reused = -1;
  ASSERT_EQ(DosCalls.open("A.DAT", kOpenRead, &reused), kDosOk);
  ASSERT_EQ(::close(reused), 0);
  const int own = ::open("B.DAT", O_RDONLY);
  ASSERT_EQ(own, reused);
  ResetPlatformState();
  EXPECT_FALSE(Open(left));
  EXPECT_FALSE(Open(copy));
  EXPECT_TRUE(Open(own));
  // Read at its own position: the DOS knows no handle of that number now.
  char b[3] = {};
  uint16_t done = 0;
  ASSERT_EQ(DosReadRaw(static_cast<int16_t>(own), b, 3, &done), kDosOk);
  EXPECT_EQ(std::string(b, done), "def");
  ::close(own);
}

TEST_F(PlatformStateTest, EveryPartIsBackAsAtProgramStart) {
  ScratchDir dir;
  DosCalls.commit = &FailingCommit;
  ArmWriteFault(3, IoSeam::Fault::kFail, true);
  Seam.onRead = &WatchRead;
  Seam.hostPieceLimit = 7;
  ASSERT_TRUE(InstallEmsManager(8));
  EmsRegisters allocate;
  allocate.ah = kEmsAllocatePages;
  allocate.bx = 2;
  ASSERT_EQ(Int67(allocate), kEmsOk);
  ASSERT_EQ(EmsHandlesInUse(), 1);
  ArmEmsFault(kEmsGetVersion, kEmsHardwareFault);
  InstallCharDevice("CLOCK$");
  ExitProc = &AStep;
  ExitCode = 5;
  FileMode = kOpenRead;
  HeapReset(4096);
  ASSERT_NE(GetMem(64), nullptr);
  KeepRunningWhenOutputFails();

  ResetPlatformState();
  EXPECT_EQ(DosCalls.commit, DefaultDosCalls().commit);
  EXPECT_EQ(Seam.writesUntilFault, -1);
  EXPECT_EQ(Seam.fault, IoSeam::Fault::kNone);
  EXPECT_EQ(Seam.onRead, nullptr);
  EXPECT_EQ(Seam.hostPieceLimit, 0);
  EXPECT_EQ(Seam.writes, 0u);
  EXPECT_EQ(EmsHandlesInUse(), 0);
  EXPECT_EQ(EmsCallCount(kEmsAllocatePages), 0u);
  EXPECT_TRUE(DosCalls.getVector(kEmsVector).IsNil());
  uint16_t attributes = 0xFFFF;
  EXPECT_EQ(DosCalls.getAttributes("EMMXXXX0", &attributes), kDosFileNotFound);
  EXPECT_EQ(DosCalls.getAttributes("CLOCK$", &attributes), kDosFileNotFound);
  EXPECT_EQ(ExitProc, nullptr);
  EXPECT_EQ(ExitCode, 0);
  EXPECT_EQ(FileMode, kDefaultFileMode);
  EXPECT_EQ(MemAvail(), kDefaultHeapSize);  // a fresh arena of the default size
  EXPECT_FALSE(OutputLost());
}

TEST_F(PlatformStateTest, TheDispositionsFoundBeforeTheSignalRuleComeBack) {
  struct sigaction mine = {};
  mine.sa_handler = SIG_IGN;
  sigemptyset(&mine.sa_mask);
  struct sigaction before = {};
  ASSERT_EQ(::sigaction(SIGHUP, &mine, &before), 0);
  InstallSignalRule();
  InstallSignalRule();  // a second install keeps the first one's record
  ResetPlatformState();
  struct sigaction now = {};
  ASSERT_EQ(::sigaction(SIGHUP, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ASSERT_EQ(::sigaction(SIGHUP, &before, nullptr), 0);
}

}  // namespace
}  // namespace platform
