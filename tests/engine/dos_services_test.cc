// The engine's DOS services: every DOS error of each service's table
// injected through the platform-call table and checked against its code,
// the services that go straight to the OS, the status pair left alone on
// success, and a drive that is not ready ending as 10110.
#include "engine/dos_file.h"
#include "engine/status.h"
#include "platform/dos_calls.h"
#include "platform/dos_errors.h"
#include "platform/text_file.h"
#include "tests/platform/scratch_dir.h"
#include "tests/support/fresh_state_test.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace engine {
namespace {

using platform::DosCallTable;
using platform::DosCalls;
using testing_support::GetFile;
using testing_support::PutFile;
using testing_support::ScratchDir;

// The fake create and open calls store this even as they fail. A service that took over the handle
// before checking the result would leave 77 in the file instead of -1.
constexpr int16_t kPlanted = 77;  // a handle no service may store on failure

// The error the replaced entries answer.
int Injected = 0;
int InjectCreate(const char*, int16_t* h) { *h = kPlanted; return Injected; }
int InjectOpen(const char*, uint8_t, int16_t* h) { *h = kPlanted; return Injected; }
int InjectClose(int16_t) { return Injected; }
int InjectRemove(const char*) { return Injected; }
int InjectRename(const char*, const char*) { return Injected; }
int InjectAttributes(const char*, uint16_t* a) { *a = 0; return Injected; }

// The entries read Injected when they are called, so a test can change the error between calls
// without installing them again. Seek, read and write are not replaced.
void InstallInjection() {
  DosCalls.create = &InjectCreate;
  DosCalls.open = &InjectOpen;
  DosCalls.close = &InjectClose;
  DosCalls.remove = &InjectRemove;
  DosCalls.rename = &InjectRename;
  DosCalls.getAttributes = &InjectAttributes;
}

using DosServicesTest = test_support::FreshStateTest;

TEST_F(DosServicesTest, EveryDosErrorOfTheTablesGivesItsCode) {
  ScratchDir dir;
  enum Service { kCreate, kOpen, kClose, kDelete, kRename };
  struct Case {
    Service service;
    int dosError;
    int16_t code;
  };
  // The same DOS error can give different codes: 3 is 9900 for create but 9903 for open, delete
  // and rename. Errors with no code of their own for a service end as 10140, as 2 does for create.
  const Case cases[] = {
      {kCreate, 3, 9900},  {kCreate, 4, 9901},  {kCreate, 2, 10140}, {kCreate, 5, 10140},
      {kCreate, 80, 10140}, {kOpen, 2, 9903},   {kOpen, 3, 9903},    {kOpen, 4, 9901},
      {kOpen, 12, 9908},   {kOpen, 5, 10140},   {kOpen, 32, 10140},  {kOpen, 31, 10140},
      {kClose, 6, 9904},   {kClose, 31, 10140}, {kClose, 5, 10140},  {kDelete, 2, 9903},
      {kDelete, 3, 9903},  {kDelete, 5, 10140}, {kDelete, 32, 10140}, {kRename, 2, 9903},
      {kRename, 3, 9903},  {kRename, 17, 9900}, {kRename, 5, 10140}, {kRename, 80, 10140},
  };
  InstallInjection();
  for (const Case& c : cases) {
    Injected = c.dosError;
    ResetStatus();
    DosFile file = MakeDosFile("A.DAT");
    // Close needs a handle that looks open; 5 never reaches the OS, because InjectClose answers
    // first. The other services start at -1, so a wrongly stored handle would show.
    file.handle = c.service == kClose ? 5 : -1;
    switch (c.service) {
      case kCreate: DosCreate(file); break;
      case kOpen: DosOpen(file, false, false); break;
      case kClose: DosClose(file); break;
      case kDelete: DosDelete(file); break;
      case kRename: DosRename(file, "B.DAT"); break;
    }
    EXPECT_FALSE(EngineOk) << c.service << " " << c.dosError;
    EXPECT_EQ(EngineError, c.code) << c.service << " " << c.dosError;
    // A failed close keeps the handle, while a failed create or open must not store one.
    EXPECT_EQ(file.handle, c.service == kClose ? 5 : -1) << c.service << " " << c.dosError;
  }
  platform::RestoreDosCalls();
}

TEST_F(DosServicesTest, TransferErrorsOfTheOsGiveTheirCodes) {
  ScratchDir dir;
  PutFile("A.DAT", "abc");
  char b[4];
  // An invalid handle: 9904 for each of seek, size, read and write.
  DosFile closed = MakeDosFile("A.DAT");
  // None of these calls goes through the injected entries: the handle was never opened, and the
  // error comes from the services' own OS calls.
  const std::function<void()> onClosed[] = {
      [&] { DosSeek(closed, 0); },
      [&] { DosFileSize(closed); },
      [&] { DosRead(closed, b, 1); },
      [&] { DosReadExact(closed, b, 1); },
      [&] { DosWrite(closed, "x", 1); },
  };
  for (const auto& call : onClosed) {
    ResetStatus();
    call();
    EXPECT_EQ(EngineError, kInvalidHandle);
  }
  // Other DOS errors: 10140.
  DosFile readOnly = MakeDosFile("A.DAT");
  ResetStatus();
  DosOpen(readOnly, false, true);
  ASSERT_TRUE(EngineOk);
  ResetStatus();
  DosWrite(readOnly, "x", 1);  // access denied
  EXPECT_EQ(EngineError, kDosFailure);
  DosClose(readOnly);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  DosFile pipeEnd = MakeDosFile("PIPE");
  // The handle is a host file descriptor, so the read end of a real pipe can be planted directly
  // to make the seek fail.
  pipeEnd.handle = static_cast<int16_t>(fds[0]);
  ResetStatus();
  DosSeek(pipeEnd, 0);  // a pipe has no position
  EXPECT_EQ(EngineError, kDosFailure);
  ::close(fds[0]);
  ::close(fds[1]);
  // An error of the write seam.
  DosFile file = MakeDosFile("A.DAT");
  DosOpen(file, false, false);
  for (int error : {5, 6, 31}) {
    // failError chooses the DOS error that the armed kFail fault gives, so each pass sets it
    // before arming. Of the three, only 6 maps to kInvalidHandle.
    platform::Seam.failError = error;
    platform::ArmWriteFault(0, platform::IoSeam::Fault::kFail);
    ResetStatus();
    DosWrite(file, "x", 1);
    EXPECT_EQ(EngineError, error == 6 ? kInvalidHandle : kDosFailure) << error;
  }
  platform::DisarmWriteFault();
  DosClose(file);
}

TEST_F(DosServicesTest, CreateOpenWriteReadSizeAndClose) {
  ScratchDir dir;
  DosFile file = MakeDosFile("NEW.DAT");
  DosCreate(file);
  ASSERT_TRUE(EngineOk);
  EXPECT_GE(file.handle, 0);
  DosWrite(file, "hello", 5);
  EXPECT_EQ(DosFileSize(file), 5u);
  DosClose(file);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(file.handle, -1);
  EXPECT_EQ(GetFile("NEW.DAT"), "hello");

  DosOpen(file, false, true);
  ASSERT_TRUE(EngineOk);
  char b[8] = {};
  DosSeek(file, 1);
  // From position 1 of the 5 bytes, only 4 are left for a request of 8.
  EXPECT_EQ(DosRead(file, b, 8), 4);  // fewer than asked is no error
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(std::string(b, 4), "ello");
  DosSeek(file, 3);
  // At position 3 only 2 bytes remain, so a request for exactly 3 fails where DosRead would just
  // give the smaller count.
  DosReadExact(file, b, 3);
  EXPECT_EQ(EngineError, kShortRead);
  DosClose(file);
}

TEST_F(DosServicesTest, SizeLeavesThePositionAtTheEnd) {
  ScratchDir dir;
  PutFile("A.DAT", "abcdef");
  DosFile file = MakeDosFile("A.DAT");
  DosOpen(file, false, false);
  DosSeek(file, 2);
  EXPECT_EQ(DosFileSize(file), 6u);
  // The size query has moved the position from 2 to 6, so this byte is appended. Had the position
  // been put back, the file would read "abgdef".
  DosWrite(file, "g", 1);
  DosClose(file);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(GetFile("A.DAT"), "abcdefg");
}

TEST_F(DosServicesTest, WriteOfZeroBytesTruncatesAndAShortWriteIsDiskFull) {
  ScratchDir dir;
  PutFile("A.DAT", "abcdef");
  DosFile file = MakeDosFile("A.DAT");
  DosOpen(file, false, false);
  DosSeek(file, 2);
  // Zero bytes at position 2 cut the file there, leaving "ab". No data is read, so the null buffer
  // is allowed.
  DosWrite(file, nullptr, 0);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(GetFile("A.DAT"), "ab");
  // The short fault lets 2 of the 4 bytes through. They stay in the file after the kDiskFull
  // error, which gives "abwx".
  platform::ArmWriteFault(0, platform::IoSeam::Fault::kShort);
  DosWrite(file, "wxyz", 4);
  EXPECT_EQ(EngineError, kDiskFull);
  DosClose(file);
  EXPECT_EQ(GetFile("A.DAT"), "abwx");
}

TEST_F(DosServicesTest, SuccessLeavesTheStatusPairAlone) {
  ScratchDir dir;
  PutFile("A.DAT", "abc");
  // An error planted beforehand shows whether a successful service resets or overwrites the
  // status. The pair must still hold 12345 after the whole sequence.
  Fail(12345);
  DosFile file = MakeDosFile("A.DAT");
  DosOpen(file, false, false);
  char b[3];
  DosReadExact(file, b, 3);
  DosSeek(file, 0);
  DosWrite(file, "x", 1);
  DosFileSize(file);
  DosClose(file);
  EXPECT_TRUE(FileExists("A.DAT"));
  DosRename(file, "B.DAT");
  // A rename does not change the name held in the DosFile, so deleting the renamed file takes a
  // second one.
  DosFile b2 = MakeDosFile("B.DAT");
  DosDelete(b2);
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(EngineError, 12345);
  EXPECT_EQ(GetFile("B.DAT"), "<missing>");
}

TEST_F(DosServicesTest, OpenAsksForTheAccessAndSharingOfItsArguments) {
  // Static, because a member function of a local class cannot use the test's automatic variables.
  // The start value 0xFF matches none of the expected modes.
  static uint8_t seenMode = 0xFF;
  struct Probe {
    static int Open(const char*, uint8_t mode, int16_t* h) {
      seenMode = mode;
      *h = 3;
      return 0;
    }
  };
  platform::ScopedDosCall guard(&DosCallTable::open, &Probe::Open);
  struct Case {
    bool shared;
    bool readOnly;
    uint8_t mode;
  };
  // The low bits are the access, 2 for read/write and 0 for read only, and sharing adds 0x40. A
  // shared read/write open therefore asks for 0x42.
  const Case cases[] = {{false, false, 0x02}, {false, true, 0x00},
                        {true, false, 0x42}, {true, true, 0x40}};
  for (const Case& c : cases) {
    DosFile file = MakeDosFile("A.DAT");
    DosOpen(file, c.shared, c.readOnly);
    EXPECT_EQ(seenMode, c.mode);
    EXPECT_EQ(file.handle, 3);
  }
}

TEST_F(DosServicesTest, CloseOfAClosedFileIsInvalidHandle) {
  DosFile file = MakeDosFile("A.DAT");
  ResetStatus();
  DosClose(file);
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(EngineError, kInvalidHandle);
  EXPECT_EQ(file.handle, -1);
}

TEST_F(DosServicesTest, RenameRefusesToReplaceAFile) {
  ScratchDir dir;
  PutFile("CUSTDB._DA", "new");
  PutFile("CUSTDB._SA", "old copy");
  DosFile file = MakeDosFile("CUSTDB._DA");
  ResetStatus();
  // The POSIX rename call would silently replace the target, but a DOS rename must fail. Both
  // files have to keep their contents.
  DosRename(file, "CUSTDB._SA");
  EXPECT_EQ(EngineError, kDosFailure);
  EXPECT_EQ(GetFile("CUSTDB._SA"), "old copy");
  EXPECT_EQ(GetFile("CUSTDB._DA"), "new");
  ResetStatus();
  DosRename(file, "CUSTDB._XX");
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(GetFile("CUSTDB._XX"), "new");
  // The DosFile still names CUSTDB._DA, which the rename before has moved away, so this one finds
  // no file.
  DosRename(file, "CUSTDB._YY");
  EXPECT_EQ(EngineError, kFileNotFound);
}

TEST_F(DosServicesTest, FileExistsLeavesTheStatusAlone) {
  ScratchDir dir;
  PutFile("CUSTDB._DA", "x");
  ResetStatus();
  // A missing file and a missing directory both answer false without counting as errors. The
  // lower-case name further down must still find the upper-case file.
  EXPECT_FALSE(FileExists("CUSTDB._IX"));
  EXPECT_FALSE(FileExists("NODIR\\CUSTDB._IX"));
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(EngineError, 0);
  EXPECT_TRUE(FileExists("custdb._da"));
  EXPECT_TRUE(EngineOk);
}

// Drive not ready: the host's missing medium through the critical-error trap.
int NotReady() { return platform::DosErrorFromErrno(ENOMEDIUM); }
int NotReadyCreate(const char*, int16_t* h) { *h = kPlanted; return NotReady(); }
int NotReadyOpen(const char*, uint8_t, int16_t* h) { *h = kPlanted; return NotReady(); }
int NotReadyClose(int16_t) { return NotReady(); }
int NotReadyRemove(const char*) { return NotReady(); }
int NotReadyRename(const char*, const char*) { return NotReady(); }
int NotReadyAttributes(const char*, uint16_t*) { return NotReady(); }

// Vector 0x24 is the DOS critical-error interrupt. With the engine's handler there, a not-ready
// error can set DriveNotReady, which the services then turn into kDriveNotReady.
void InstallTrap() {
  platform::InterruptVector trap;
  trap.critical = &CriticalErrorTrap;
  DosCalls.setVector(0x24, trap);
}

TEST_F(DosServicesTest, ADriveNotReadyGives10110) {
  ScratchDir dir;
  InstallTrap();
  DosCalls.create = &NotReadyCreate;
  DosCalls.open = &NotReadyOpen;
  DosCalls.close = &NotReadyClose;
  DosCalls.remove = &NotReadyRemove;
  DosCalls.rename = &NotReadyRename;
  DosCalls.getAttributes = &NotReadyAttributes;
  // FileExists belongs in this list because a drive that is not ready does set its status, unlike
  // a file that is merely missing.
  const std::function<void(DosFile&)> calls[] = {
      [](DosFile& f) { DosCreate(f); },
      [](DosFile& f) { DosOpen(f, false, false); },
      [](DosFile& f) { DosClose(f); },
      [](DosFile& f) { DosDelete(f); },
      [](DosFile& f) { DosRename(f, "B.DAT"); },
      [](DosFile&) { EXPECT_FALSE(FileExists("A.DAT")); },
  };
  int i = 0;
  for (const auto& call : calls) {
    ResetStatus();
    // A new DosFile for each call starts at -1, so a handle planted by the fake create or open
    // cannot carry over to the next case.
    DosFile file = MakeDosFile("A.DAT");
    call(file);
    EXPECT_FALSE(EngineOk) << i;
    EXPECT_EQ(EngineError, kDriveNotReady) << i;
    EXPECT_FALSE(DriveNotReady) << i;   // the test clears it
    EXPECT_EQ(file.handle, -1) << i;    // no handle stored
    ++i;
  }
  platform::RestoreDosCalls();
}

TEST_F(DosServicesTest, APendingTextDriveNotReadyIsReportedByTheNextService) {
  ScratchDir dir;
  PutFile("A.DAT", "abc");
  DosFile file = MakeDosFile("A.DAT");
  DosOpen(file, false, false);
  ASSERT_TRUE(EngineOk);
  char b[3] = {};
  platform::SetPendingTextError(152);
  // The three bytes are there to be read, but the pending error takes precedence and the count
  // comes back as 0.
  EXPECT_EQ(DosRead(file, b, 3), 0);  // the count is not given
  EXPECT_EQ(EngineError, kDriveNotReady);
  EXPECT_EQ(platform::TakePendingTextError(), 0);  // taken by the test
  ResetStatus();
  platform::SetPendingTextError(152);
  EXPECT_EQ(DosFileSize(file), 0u);
  EXPECT_EQ(EngineError, kDriveNotReady);
  ResetStatus();
  // The pending error was used up by the call before, so the same query now gives the real size.
  EXPECT_EQ(DosFileSize(file), 3u);
  EXPECT_TRUE(EngineOk);
  DosClose(file);
}

TEST_F(DosServicesTest, TheTrapFailsOnlyDriveNotReadyItself) {
  ResetStatus();
  // The error code is in the low byte: 0x0002 carries 2, drive not ready, while 0x1A00 further
  // down carries 0.
  EXPECT_EQ(CriticalErrorTrap(0x0002), platform::kInt24Fail);
  EXPECT_TRUE(DriveNotReady);
  // The test reports the flag, turns it into the engine's error and clears it, so one critical
  // error is reported only once. Without the flag it answers false and leaves the status alone.
  EXPECT_TRUE(CriticalErrorTest());
  EXPECT_FALSE(DriveNotReady);
  EXPECT_EQ(EngineError, kDriveNotReady);
  ResetStatus();
  CriticalErrorTrap(0x1A00);  // a write-protect error (code 0) is passed on
  EXPECT_FALSE(DriveNotReady);
  EXPECT_FALSE(CriticalErrorTest());
  EXPECT_TRUE(EngineOk);
}

}  // namespace
}  // namespace engine
