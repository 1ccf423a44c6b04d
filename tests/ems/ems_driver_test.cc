// Tests of the EMS driver services: failure values and the last EMS status,
// and the two presence tests (driver name, device) with every answer of the
// device's IOCTL calls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "ems/ems_driver.h"
#include "platform/dos_calls.h"
#include "platform/ems_manager.h"
#include "tests/ems/ems_test_support.h"

namespace {

using ems_test::TempDirTest;

// Checks the EMS services against the platform's simulated manager. The presence tests look in two
// places, the driver name in the segment of vector 67h and the device EMMXXXX0, so the tests break
// one and watch the other. For the device test, DOS calls are replaced by functions that answer
// from globals and count their use. The last part arms a failure for one EMS function at a time
// and checks the returned value together with LastEmsStatus.
class EmsDriverTest : public TempDirTest {};

TEST_F(EmsDriverTest, NoManagerMeansNeitherPresenceTestHolds) {
  // Vector 67h nil.
  platform::UninstallEmsManager();
  EXPECT_FALSE(ems::EmsDriverNamed());
  EXPECT_FALSE(ems::EmsDeviceOpens());
  // Vector 67h pointing at an IRET.
  platform::InstallEmsIretVector();
  EXPECT_FALSE(ems::EmsDriverNamed());
  EXPECT_FALSE(ems::EmsDeviceOpens());
  // Calls through an IRET fail with the function number as the status.
  EXPECT_EQ(ems::EmsVersion(), 0);
  // An EMS call passes its function number in AH and gets its status back in AH. An IRET changes
  // nothing, so 46h comes back.
  EXPECT_EQ(ems::LastEmsStatus, 0x46);
}

TEST_F(EmsDriverTest, InstalledManagerIsFoundBothWays) {
  // 0x40 is version 4.0, one digit in each half of the byte.
  ASSERT_TRUE(platform::InstallEmsManager(100, 0x40));
  EXPECT_TRUE(ems::EmsDriverNamed());
  EXPECT_TRUE(ems::EmsDeviceOpens());
  EXPECT_EQ(ems::EmsVersion(), 0x40);
  EXPECT_EQ(ems::EmsFreePages(), 100);
  EXPECT_EQ(ems::EmsFrameAddress(), platform::EmsFrame());
  EXPECT_EQ(ems::LastEmsStatus, 0);
}

TEST_F(EmsDriverTest, DiskFileNamedLikeTheDeviceIsNotTheDevice) {
  ASSERT_TRUE(platform::InstallEmsManager(100));
  platform::RemoveCharDevice("EMMXXXX0");
  // With the device gone, the name leads to an ordinary file, so being able to open it must not be
  // enough.
  int fd = open("EMMXXXX0", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "x", 1), 1);
  close(fd);
  EXPECT_FALSE(ems::EmsDeviceOpens());
  // The driver header still carries the name.
  EXPECT_TRUE(ems::EmsDriverNamed());
}

TEST_F(EmsDriverTest, DriverNameIsReadFromTheVectorSegment) {
  // A DOS device driver header: ten bytes of link, attributes and entry offsets, then the
  // eight-character name, here with a Q as its fourth letter. Byte 20 is where the vector points.
  // The array is static because the vector keeps its address after this block ends.
  static const uint8_t other[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0xC0, 0, 0, 0, 0,
                                    'E', 'M', 'M', 'Q', 'X', 'X', 'X', '0', 0, 0, 0x90};
  ASSERT_TRUE(platform::InstallEmsManager(100));
  platform::DosCalls.setVector(platform::kEmsVector, platform::InterruptVector{other, 20, nullptr});
  EXPECT_FALSE(ems::EmsDriverNamed());
  // The device test does not look at the name.
  EXPECT_TRUE(ems::EmsDeviceOpens());
}

// ---- Device test through replaced IOCTL answers -------------------------

struct IoctlAnswers {
  // The defaults describe a ready local device. The cases below fill these fields by position, so
  // their order must not change: {6, 0x0080} is an error 6 with good device information.
  int infoError = 0;
  // Bit 7 tells a device from a file.
  uint16_t info = 0x0080;
  int statusError = 0;
  // 0xFF means ready, 0 not ready.
  uint16_t status = 0xFF;
  int remoteError = 0;
  // Bit 15, 0x8000, marks a remote handle.
  uint16_t remote = 0;
};
// The replacements are plain functions that cannot capture anything, so their answers and counters
// are globals.
IoctlAnswers Answers;
int Opens = 0;
int Closes = 0;
int RemoteAsked = 0;
// Major version in the high byte, minor in the low one: 0x0616 is 6.22 and 0x030A is 3.10.
uint16_t DosVersion = 0x0616;

int FakeIoctl(int16_t, uint8_t sub, uint16_t* value) {
  switch (sub) {
    case platform::kIoctlGetDeviceInfo:
      *value = Answers.info;
      // The value is stored even when an error is returned, so a case can show whether the caller
      // heeds the error.
      return Answers.infoError;
    case platform::kIoctlOutputStatus:
      *value = Answers.status;
      return Answers.statusError;
    case platform::kIoctlHandleRemote:
      ++RemoteAsked;
      *value = Answers.remote;
      return Answers.remoteError;
  }
  // Any other subfunction fails, so a new question in the device test would need an answer here.
  return platform::kDosGeneralFailure;
}
int CountingOpen(const char* name, uint8_t mode, int16_t* handle) {
  EXPECT_STREQ(name, "EMMXXXX0");
  EXPECT_EQ(mode, platform::kOpenReadWrite);
  // Goes to the default table, since the active one now leads back to this function.
  int error = platform::DefaultDosCalls().open(name, mode, handle);
  // Counts successful opens, the ones that need a close.
  if (error == 0) ++Opens;
  return error;
}
int CountingClose(int16_t handle) {
  ++Closes;
  return platform::DefaultDosCalls().close(handle);
}
uint16_t FakeVersion() { return DosVersion; }

TEST_F(EmsDriverTest, DeviceTestFollowsEveryIoctlAnswerAndAlwaysCloses) {
  ASSERT_TRUE(platform::InstallEmsManager(100));
  platform::ScopedDosCall ioctl(&platform::DosCallTable::ioctl, &FakeIoctl);
  platform::ScopedDosCall open(&platform::DosCallTable::open, &CountingOpen);
  platform::ScopedDosCall close(&platform::DosCallTable::close, &CountingClose);
  platform::ScopedDosCall version(&platform::DosCallTable::version, &FakeVersion);
  struct Case {
    const char* what;
    IoctlAnswers answers;
    uint16_t dosVersion;
    bool result;
    bool remoteAsked;
  };
  // The questions go in order: device information, output status, then remote. A failure or a bad
  // answer in the first two ends the test before the remote question. A failing remote query
  // counts as local despite the 0x8000 it stores. At 0x0309 the question is not asked, so the same
  // 0x8000 does no harm.
  const Case cases[] = {
      {"a ready local device", {}, 0x0616, true, true},
      {"a file (bit 7 clear)", {0, 0x0040}, 0x0616, false, false},
      {"device info fails", {6, 0x0080}, 0x0616, false, false},
      {"not ready", {0, 0x0080, 0, 0}, 0x0616, false, false},
      {"output status fails", {0, 0x0080, 5, 0xFF}, 0x0616, false, false},
      {"remote", {0, 0x0080, 0, 0xFF, 0, 0x8000}, 0x0616, false, true},
      {"remote query fails", {0, 0x0080, 0, 0xFF, 1, 0x8000}, 0x0616, true, true},
      {"DOS 3.10 asks", {0, 0x0080, 0, 0xFF, 0, 0x8000}, 0x030A, false, true},
      {"below DOS 3.10 never asks", {0, 0x0080, 0, 0xFF, 0, 0x8000}, 0x0309, true, false},
  };
  for (const Case& c : cases) {
    Answers = c.answers;
    DosVersion = c.dosVersion;
    // Cleared for each case, so the checks below count one call of EmsDeviceOpens.
    Opens = Closes = RemoteAsked = 0;
    EXPECT_EQ(ems::EmsDeviceOpens(), c.result) << c.what;
    EXPECT_EQ(Opens, 1) << c.what;
    EXPECT_EQ(Closes, 1) << c.what;
    EXPECT_EQ(RemoteAsked > 0, c.remoteAsked) << c.what;
  }
}

TEST_F(EmsDriverTest, DeviceThatDoesNotOpenIsNotPresent) {
  ASSERT_TRUE(platform::InstallEmsManager(100));
  platform::RemoveCharDevice("EMMXXXX0");
  platform::ScopedDosCall close(&platform::DosCallTable::close, &CountingClose);
  Closes = 0;
  EXPECT_FALSE(ems::EmsDeviceOpens());
  // No handle was obtained, so there is nothing to close.
  EXPECT_EQ(Closes, 0);
}

// ---- Failure values and the last status ---------------------------------

TEST_F(EmsDriverTest, EachServiceAnswersItsFailureValueAndKeepsTheStatus) {
  ASSERT_TRUE(platform::InstallEmsManager(100));
  // Allocated before any failure is armed, as the map, release, save and restore cases need a
  // valid handle.
  int16_t handle = ems::EmsAllocate(2);
  ASSERT_NE(handle, ems::kNoEmsHandle);
  struct Case {
    const char* what;
    uint8_t function;
    bool (*failed)(int16_t handle);
  };
  const Case cases[] = {
      {"frame", 0x41, [](int16_t) { return ems::EmsFrameAddress() == nullptr; }},
      {"free pages", 0x42, [](int16_t) { return ems::EmsFreePages() == -1; }},
      {"allocate", 0x43, [](int16_t) { return ems::EmsAllocate(1) == ems::kNoEmsHandle; }},
      {"map", 0x44, [](int16_t h) { return !ems::EmsMap(h, 0, 0); }},
      {"release", 0x45, [](int16_t h) { return !ems::EmsRelease(h); }},
      {"version", 0x46, [](int16_t) { return ems::EmsVersion() == 0; }},
      {"save", 0x47, [](int16_t h) { return !ems::EmsSaveMap(h); }},
      {"restore", 0x48, [](int16_t h) { return !ems::EmsRestoreMap(h); }},
  };
  for (const Case& c : cases) {
    // Every function gets a status of its own, 0x81 for 0x41 up to 0x88 for 0x48, so one left over
    // from the previous case cannot pass.
    platform::ArmEmsFault(c.function, 0x80 + c.function - 0x40);
    EXPECT_TRUE(c.failed(handle)) << c.what;
    EXPECT_EQ(ems::LastEmsStatus, 0x80 + c.function - 0x40) << c.what;
    // Without this the armed failure could reach the next case or the successful calls after the
    // loop.
    platform::DisarmEmsFaults();
  }
  // A successful call clears the status again.
  EXPECT_TRUE(ems::EmsMap(handle, 1, 3));
  EXPECT_EQ(ems::LastEmsStatus, 0);
  // The handle owns two pages, 0 and 1, so logical page 2 is the first outside. Physical page 3
  // was accepted just before and is not the reason.
  EXPECT_FALSE(ems::EmsMap(handle, 2, 3));
  EXPECT_EQ(ems::LastEmsStatus, platform::kEmsLogicalPageRange);
  EXPECT_TRUE(ems::EmsSaveMap(handle));
  EXPECT_TRUE(ems::EmsRestoreMap(handle));
  // Succeeds because the release that failed in the loop left the handle allocated.
  EXPECT_TRUE(ems::EmsRelease(handle));
  // All 100 pages are back, so the failed allocation in the loop took none.
  EXPECT_EQ(ems::EmsFreePages(), 100);
}

}  // namespace
