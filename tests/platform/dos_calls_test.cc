// The host defaults of the platform-call table: create, open with access
// and sharing modes, close, delete, rename that never replaces, attributes,
// duplicate, commit, IOCTL, version, the vector table, character devices,
// case-insensitive names, and the errno translation.
#include "platform/dos_calls.h"
#include "platform/dos_errors.h"
#include "tests/platform/scratch_dir.h"
#include "tests/support/fresh_state_test.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace platform {
namespace {

using testing_support::GetFile;
using testing_support::PathExists;
using testing_support::PutFile;
using testing_support::ScratchDir;

using DosErrorsTest = test_support::FreshStateTest;

// Checks the DosCalls table and its helpers against real files, comparing DOS error codes and what
// is left on disk. Tests that touch files declare a ScratchDir first, since they use relative
// names, then prepare files with host calls and act through the table. Open and create hand out an
// int16_t handle through a pointer and leave it alone on failure, which the checks for -1 rely on.
// The table, the interrupt vectors and the installed devices are shared by the whole process, so a
// test that changes them affects later calls.
TEST_F(DosErrorsTest, ErrnoValuesMapOntoDosErrors) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir("sub", 0777), 0);
  struct Case {
    int error;
    const char* path;
    int dos;
  };
  // ENOENT is the one value here whose result depends on the path. With "sub" present,
  // "sub/missing.txt" lacks only the file and gives 2, while "nodir/missing.txt" lacks its
  // directory and gives 3. Without a path the answer is 2.
  const Case cases[] = {
      {0, nullptr, 0},
      {ENOENT, nullptr, 2},
      {ENOENT, "missing.txt", 2},
      {ENOENT, "sub/missing.txt", 2},
      {ENOENT, "nodir/missing.txt", 3},
      {ENOTDIR, nullptr, 3},
      {EMFILE, nullptr, 4},
      {ENFILE, nullptr, 4},
      {EACCES, nullptr, 5},
      {EPERM, nullptr, 5},
      {EROFS, nullptr, 5},
      {EISDIR, nullptr, 5},
      {EBADF, nullptr, 6},
      {EXDEV, nullptr, 17},
      {EWOULDBLOCK, nullptr, 32},
      {EEXIST, nullptr, 80},
      {EIO, nullptr, 31},
      {ENOSPC, nullptr, 31},
      {ENXIO, nullptr, 21},      // no critical-error handler installed
      {ENOMEDIUM, nullptr, 21},
  };
  for (const Case& c : cases) {
    // A null path is printed as "-", because a null char pointer must not be streamed.
    EXPECT_EQ(DosErrorFromErrno(c.error, c.path), c.dos)
        << "errno " << c.error << " path " << (c.path ? c.path : "-");
  }
}

// The handler is a plain function pointer and can carry no state, so it records its calls in these
// globals. The expected counts 1 and 2 need HandlerCalls to start at 0.
uint16_t SeenErrorInfo = 0;
int HandlerCalls = 0;
uint8_t RecordingHandler(uint16_t errorInfo) {
  SeenErrorInfo = errorInfo;
  ++HandlerCalls;
  return kInt24Fail;
}

TEST_F(DosErrorsTest, MissingMediumRunsTheCriticalErrorHandler) {
  InterruptVector handler;
  handler.critical = &RecordingHandler;
  // Vector 0x24 is the DOS critical-error handler. With it set, the handler's fail answer turns
  // the result into kDosFailOnInt24 instead of the 21 expected without a handler.
  DosCalls.setVector(0x24, handler);
  EXPECT_EQ(DosErrorFromErrno(ENOMEDIUM), kDosFailOnInt24);
  EXPECT_EQ(HandlerCalls, 1);
  // Only the low byte, which carries the error code, is compared.
  EXPECT_EQ(SeenErrorInfo & 0xFF, 2);  // drive not ready
  EXPECT_EQ(DosErrorFromErrno(ENXIO), kDosFailOnInt24);
  EXPECT_EQ(HandlerCalls, 2);
}

using DosCallsTest = test_support::FreshStateTest;

TEST_F(DosCallsTest, CreateTruncatesAnExistingFile) {
  ScratchDir dir;
  PutFile("A.DAT", "hello");
  int16_t h = -1;
  ASSERT_EQ(DosCalls.create("A.DAT", &h), 0);
  EXPECT_GE(h, 0);
  // The file is already empty before anything is written, so the create itself truncates.
  EXPECT_EQ(GetFile("A.DAT"), "");
  uint16_t done = 0;
  ASSERT_EQ(DosWriteRaw(h, "xy", 2, &done), 0);
  EXPECT_EQ(DosCalls.close(h), 0);
  EXPECT_EQ(GetFile("A.DAT"), "xy");
}

TEST_F(DosCallsTest, CreateInAMissingDirectoryIsPathNotFound) {
  ScratchDir dir;
  int16_t h = -1;
  // The name uses a DOS backslash, so the missing directory is only noticed if the separator is
  // translated.
  EXPECT_EQ(DosCalls.create("NODIR\\A.DAT", &h), kDosPathNotFound);
  EXPECT_EQ(h, -1);
}

TEST_F(DosCallsTest, OpenAccessModes) {
  ScratchDir dir;
  PutFile("A.DAT", "abc");
  struct Case {
    uint8_t mode;
    int openError;
    int readError;
    int writeError;
  };
  // Modes 3 and 7 are refused at the open, so their read and write columns are never looked at.
  // For a handle opened the wrong way POSIX reports EBADF, which the errno table above maps to 6,
  // yet the raw calls must answer access denied here.
  const Case cases[] = {
      {kOpenRead, 0, 0, kDosAccessDenied},
      {kOpenWrite, 0, kDosAccessDenied, 0},
      {kOpenReadWrite, 0, 0, 0},
      {kOpenReadWrite | kShareDenyNone, 0, 0, 0},
      {kOpenRead | kShareDenyWrite, 0, 0, kDosAccessDenied},
      {3, kDosInvalidAccess, 0, 0},
      {7, kDosInvalidAccess, 0, 0},
  };
  for (const Case& c : cases) {
    int16_t h = -1;
    ASSERT_EQ(DosCalls.open("A.DAT", c.mode, &h), c.openError) << int(c.mode);
    if (c.openError != 0) {
      EXPECT_EQ(h, -1);
      continue;
    }
    char b[1];
    uint16_t done = 0;
    EXPECT_EQ(DosReadRaw(h, b, 1, &done), c.readError) << int(c.mode);
    // Moving to the end makes the write append, so the "abc" that later cases read from stays in
    // place.
    EXPECT_EQ(DosSeekRaw(h, 0, kSeekEnd, nullptr), 0);
    EXPECT_EQ(DosWriteRaw(h, "z", 1, &done), c.writeError) << int(c.mode);
    EXPECT_EQ(DosCalls.close(h), 0);
  }
}

TEST_F(DosCallsTest, OpenOfMissingFileOrDirectory) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir("SUB", 0777), 0);
  int16_t h = -1;
  EXPECT_EQ(DosCalls.open("NONE.DAT", kOpenRead, &h), kDosFileNotFound);
  EXPECT_EQ(DosCalls.open("SUB\\NONE.DAT", kOpenRead, &h), kDosFileNotFound);
  EXPECT_EQ(DosCalls.open("NODIR\\NONE.DAT", kOpenRead, &h), kDosPathNotFound);
  // POSIX lets a directory be opened for reading, so this refusal has to be made by the call
  // itself.
  EXPECT_EQ(DosCalls.open("SUB", kOpenRead, &h), kDosAccessDenied);
  EXPECT_EQ(h, -1);
}

TEST_F(DosCallsTest, DenyAllSharingTakesAnExclusiveLock) {
  ScratchDir dir;
  PutFile("A.DAT", "abc");
  int16_t first = -1;
  int16_t second = -1;
  ASSERT_EQ(DosCalls.open("A.DAT", kOpenReadWrite | kShareDenyAll, &first), 0);
  // Both opens come from the same process, so the lock has to belong to the open file and not to
  // the process.
  EXPECT_EQ(DosCalls.open("A.DAT", kOpenReadWrite | kShareDenyAll, &second),
            kDosSharingViolation);
  EXPECT_EQ(second, -1);
  // The other sharing modes take no lock.
  ASSERT_EQ(DosCalls.open("A.DAT", kOpenRead, &second), 0);
  EXPECT_EQ(DosCalls.close(second), 0);
  EXPECT_EQ(DosCalls.close(first), 0);
  // Succeeds only because closing the first handle released its lock.
  ASSERT_EQ(DosCalls.open("A.DAT", kOpenReadWrite | kShareDenyAll, &second), 0);
  EXPECT_EQ(DosCalls.close(second), 0);
}

TEST_F(DosCallsTest, CloseOfAClosedOrInvalidHandleIsInvalidHandle) {
  ScratchDir dir;
  int16_t h = -1;
  ASSERT_EQ(DosCalls.create("A.DAT", &h), 0);
  EXPECT_EQ(DosCalls.close(h), 0);
  // Nothing was opened in between, so the number is still free and the second close cannot hit
  // another file.
  EXPECT_EQ(DosCalls.close(h), kDosInvalidHandle);
  EXPECT_EQ(DosCalls.close(-1), kDosInvalidHandle);
}

TEST_F(DosCallsTest, RemoveFileAndItsErrors) {
  ScratchDir dir;
  PutFile("A.DAT", "abc");
  ASSERT_EQ(::mkdir("SUB", 0777), 0);
  // The lower-case name removes "A.DAT", so deletion also finds names ignoring case.
  EXPECT_EQ(DosCalls.remove("a.dat"), 0);
  EXPECT_FALSE(PathExists("A.DAT"));
  EXPECT_EQ(DosCalls.remove("A.DAT"), kDosFileNotFound);
  EXPECT_EQ(DosCalls.remove("NODIR\\A.DAT"), kDosPathNotFound);
  EXPECT_EQ(DosCalls.remove("SUB"), kDosAccessDenied);
}

TEST_F(DosCallsTest, RenameNeverReplacesAnExistingFile) {
  ScratchDir dir;
  PutFile("CUSTDB._DA", "new data");
  PutFile("CUSTDB._SA", "set aside");
  // POSIX rename would silently replace the target. Here it must be refused with both files
  // keeping their contents.
  EXPECT_EQ(DosCalls.rename("CUSTDB._DA", "CUSTDB._SA"), kDosAccessDenied);
  EXPECT_EQ(GetFile("CUSTDB._DA"), "new data");
  EXPECT_EQ(GetFile("CUSTDB._SA"), "set aside");
  // The target spelt in another case is the same DOS file.
  EXPECT_EQ(DosCalls.rename("CUSTDB._DA", "custdb._sa"), kDosAccessDenied);
  EXPECT_EQ(GetFile("CUSTDB._SA"), "set aside");
  // PathExists is given the exact lower-case spelling, so this shows that no second file was made
  // beside the upper-case one.
  EXPECT_FALSE(PathExists("custdb._sa"));
}

TEST_F(DosCallsTest, RenameMovesAndReportsMissingNames) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir("SUB", 0777), 0);
  PutFile("A.DAT", "abc");
  // Covers a source found in another case and a move into a different directory in one call.
  EXPECT_EQ(DosCalls.rename("a.dat", "SUB\\B.DAT"), 0);
  EXPECT_FALSE(PathExists("A.DAT"));
  EXPECT_EQ(GetFile("SUB/B.DAT"), "abc");
  EXPECT_EQ(DosCalls.rename("A.DAT", "C.DAT"), kDosFileNotFound);
  EXPECT_EQ(DosCalls.rename("NODIR\\A.DAT", "C.DAT"), kDosPathNotFound);
  // When the target's directory is missing, the source must stay where it was.
  EXPECT_EQ(DosCalls.rename("SUB\\B.DAT", "NODIR\\C.DAT"), kDosPathNotFound);
  EXPECT_EQ(GetFile("SUB/B.DAT"), "abc");
}

TEST_F(DosCallsTest, NamesAreFoundIgnoringCase) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir("DATA", 0777), 0);
  PutFile("CVMSG.ERR", "messages");
  PutFile("DATA/CustDB._DA", "records");
  int16_t h = -1;
  ASSERT_EQ(DosCalls.open("cvmsg.err", kOpenRead, &h), 0);
  char b[8];
  uint16_t done = 0;
  ASSERT_EQ(DosReadRaw(h, b, 8, &done), 0);
  // The buffer gets exactly 8 bytes and no terminator, so the string is built from the count that
  // was read.
  EXPECT_EQ(std::string(b, done), "messages");
  DosCalls.close(h);
  // Each part of the path is matched on its own: "data" becomes "DATA", "CUSTDB._da" becomes
  // "CustDB._DA", and the backslash becomes a slash.
  EXPECT_EQ(HostPath("data\\CUSTDB._da"), "DATA/CustDB._DA");
  EXPECT_EQ(HostPath("CVMSG.ERR"), "CVMSG.ERR");
  // A new file keeps the spelling the program uses, in the found directory.
  EXPECT_EQ(HostPath("data\\New.Txt"), "DATA/New.Txt");
  // Creating an existing file in another case truncates that file.
  ASSERT_EQ(DosCalls.create("Cvmsg.Err", &h), 0);
  DosCalls.close(h);
  EXPECT_EQ(GetFile("CVMSG.ERR"), "");
  EXPECT_FALSE(PathExists("Cvmsg.Err"));
}

TEST_F(DosCallsTest, AnExactSpellingWinsOverOtherCases) {
  ScratchDir dir;
  // Two names that differ only in case need a host file system that is case-sensitive.
  PutFile("a.dat", "lower");
  PutFile("A.DAT", "upper");
  EXPECT_EQ(HostPath("A.DAT"), "A.DAT");
  EXPECT_EQ(HostPath("a.dat"), "a.dat");
  EXPECT_EQ(HostPath("A.dat"), "A.DAT");  // the smallest byte-wise of the matches
}

TEST_F(DosCallsTest, CaseVariantsListEverySpellingOfAName) {
  ScratchDir dir;
  PutFile("a.dat", "lower");
  PutFile("A.DAT", "upper");
  PutFile("b.dat", "b");
  ASSERT_EQ(::mkdir("SUB", 0777), 0);
  PutFile("SUB/x.da", "1");
  PutFile("SUB/X.DA", "2");
  using Names = std::vector<std::string>;
  // The order is byte-wise, upper case before lower, whichever spelling was asked for.
  EXPECT_EQ(CaseVariants("A.DAT"), (Names{"A.DAT", "a.dat"}));
  EXPECT_EQ(CaseVariants("a.Dat"), (Names{"A.DAT", "a.dat"}));
  EXPECT_EQ(CaseVariants("B.DAT"), Names{"b.dat"});
  EXPECT_EQ(CaseVariants("none.dat"), Names{});
  // The directory part is also matched ignoring case, but the answers are bare names without it.
  EXPECT_EQ(CaseVariants("sub\\x.DA"), (Names{"X.DA", "x.da"}));
  // A missing directory gives an empty list, just as a missing file does.
  EXPECT_EQ(CaseVariants("nodir\\x.da"), Names{});
}

TEST_F(DosCallsTest, GetAttributes) {
  ScratchDir dir;
  PutFile("A.DAT", "abc");
  ASSERT_EQ(::mkdir("SUB", 0777), 0);
  // Starting with all bits set means the first check passes only if the call really stored a
  // value. Bit 0x10 is the DOS directory attribute.
  uint16_t a = 0xFFFF;
  EXPECT_EQ(DosCalls.getAttributes("a.dat", &a), 0);
  EXPECT_EQ(a & 0x10, 0);
  EXPECT_EQ(DosCalls.getAttributes("SUB", &a), 0);
  EXPECT_EQ(a & 0x10, 0x10);
  EXPECT_EQ(DosCalls.getAttributes("NONE", &a), kDosFileNotFound);
  EXPECT_EQ(DosCalls.getAttributes("NODIR\\NONE", &a), kDosPathNotFound);
}

TEST_F(DosCallsTest, DuplicateCommitAndVersion) {
  ScratchDir dir;
  int16_t h = -1;
  ASSERT_EQ(DosCalls.create("A.DAT", &h), 0);
  int16_t copy = -1;
  ASSERT_EQ(DosCalls.duplicate(h, &copy), 0);
  EXPECT_NE(copy, h);
  uint16_t done = 0;
  // Written through the copy and committed through the original, so both handles must refer to the
  // same open file. Each is then closed on its own.
  ASSERT_EQ(DosWriteRaw(copy, "ab", 2, &done), 0);
  EXPECT_EQ(DosCalls.commit(h), 0);
  EXPECT_EQ(DosCalls.close(copy), 0);
  EXPECT_EQ(DosCalls.close(h), 0);
  EXPECT_EQ(GetFile("A.DAT"), "ab");
  EXPECT_EQ(DosCalls.duplicate(h, &copy), kDosInvalidHandle);
  EXPECT_EQ(DosCalls.commit(h), kDosInvalidHandle);
  // The major version is in the high byte and the minor in the low one: 6 * 256 + 22 = 1558, DOS
  // 6.22.
  EXPECT_EQ(DosCalls.version(), 6 * 256 + 22);
}

TEST_F(DosCallsTest, VectorTableStartsNilAndKeepsWhatIsSet) {
  for (int v = 0; v < 256; ++v) {
    EXPECT_TRUE(DosCalls.getVector(static_cast<uint8_t>(v)).IsNil()) << v;
  }
  // Static, so the bytes outlive the test body; the table hands back this same address and not a
  // copy.
  static const uint8_t segment[16] = {0xCF};
  InterruptVector vector;
  vector.segment = segment;
  vector.offset = 0;
  DosCalls.setVector(0x67, vector);
  EXPECT_EQ(DosCalls.getVector(0x67).segment, segment);
  EXPECT_TRUE(DosCalls.getVector(0x66).IsNil());
  // Storing a default vector is how an entry is made nil again.
  DosCalls.setVector(0x67, InterruptVector{});
  EXPECT_TRUE(DosCalls.getVector(0x67).IsNil());
}

TEST_F(DosCallsTest, CharacterDevicesOpenAsDevices) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir("DEV", 0777), 0);
  int16_t h = -1;
  uint16_t info = 0;
  // Until the device is installed, its name is just that of a missing file.
  EXPECT_EQ(DosCalls.open("EMMXXXX0", kOpenRead, &h), kDosFileNotFound);

  InstallCharDevice("EMMXXXX0");
  // The device answers to its name in any case, under DEV and at the root, as DOS devices do.
  for (const char* name : {"EMMXXXX0", "emmxxxx0", "DEV\\EmmXXXX0", "\\EMMXXXX0"}) {
    ASSERT_EQ(DosCalls.open(name, kOpenRead, &h), 0) << name;
    EXPECT_EQ(DosCalls.ioctl(h, kIoctlGetDeviceInfo, &info), 0);
    // Bit 0x80 of the device information tells a character device from a disk file. Below, a low
    // byte of 0xFF means ready for output, and a clear bit 0x8000 means the handle is local.
    EXPECT_EQ(info & 0x80, 0x80) << name;
    EXPECT_EQ(DosCalls.ioctl(h, kIoctlOutputStatus, &info), 0);
    EXPECT_EQ(info & 0xFF, 0xFF);
    EXPECT_EQ(DosCalls.ioctl(h, kIoctlHandleRemote, &info), 0);
    EXPECT_EQ(info & 0x8000, 0);
    EXPECT_EQ(DosCalls.close(h), 0);
  }
  EXPECT_FALSE(PathExists("EMMXXXX0"));

  // Once removed, a disk file of that name is an ordinary file.
  RemoveCharDevice("emmxxxx0");
  PutFile("EMMXXXX0", "not a device");
  ASSERT_EQ(DosCalls.open("EMMXXXX0", kOpenRead, &h), 0);
  EXPECT_EQ(DosCalls.ioctl(h, kIoctlGetDeviceInfo, &info), 0);
  EXPECT_EQ(info & 0x80, 0);
  EXPECT_EQ(DosCalls.ioctl(h, kIoctlOutputStatus, &info), 0);
  EXPECT_EQ(info & 0xFF, 0xFF);
  EXPECT_EQ(DosCalls.ioctl(h, kIoctlHandleRemote, &info), 0);
  EXPECT_EQ(info & 0x8000, 0);
  EXPECT_EQ(DosCalls.close(h), 0);
  // The handle was closed just above, so IOCTL must refuse it.
  EXPECT_EQ(DosCalls.ioctl(h, kIoctlGetDeviceInfo, &info), kDosInvalidHandle);
}

TEST_F(DosCallsTest, ClosingADeviceForgetsItsHandle) {
  ScratchDir dir;
  PutFile("A.DAT", "abc");
  InstallCharDevice("EMMXXXX0");
  int16_t device = -1;
  ASSERT_EQ(DosCalls.open("EMMXXXX0", kOpenRead, &device), 0);
  ASSERT_EQ(DosCalls.close(device), 0);
  int16_t file = -1;
  ASSERT_EQ(DosCalls.open("A.DAT", kOpenRead, &file), 0);
  // An ASSERT, because the checks below prove something only if the number is reused: a device
  // mark left on it by the close would make this disk file look like a device.
  ASSERT_EQ(file, device);  // the lowest free descriptor is used again
  uint16_t info = 0;
  EXPECT_EQ(DosCalls.ioctl(file, kIoctlGetDeviceInfo, &info), 0);
  EXPECT_EQ(info & 0x80, 0);
  DosCalls.close(file);
}

// These ignore their arguments and return a fixed error, so seeing that error proves the call went
// through the replaced table entry.
int FailingCreate(const char*, int16_t*) { return kDosTooManyOpenFiles; }
int FailingClose(int16_t) { return kDosGeneralFailure; }

TEST_F(DosCallsTest, EntriesAreReplacedAndRestored) {
  ScratchDir dir;
  int16_t h = -1;
  {
    // The guard replaces one entry and puts it back at the end of this block, which the pointer
    // comparison after it checks.
    ScopedDosCall guard(&DosCallTable::create, &FailingCreate);
    EXPECT_EQ(DosCalls.create("A.DAT", &h), kDosTooManyOpenFiles);
  }
  EXPECT_EQ(DosCalls.create, DefaultDosCalls().create);
  // Assigned directly without a guard, so RestoreDosCalls alone must bring both entries back.
  DosCalls.close = &FailingClose;
  DosCalls.create = &FailingCreate;
  RestoreDosCalls();
  EXPECT_EQ(DosCalls.close, DefaultDosCalls().close);
  EXPECT_EQ(DosCalls.create, DefaultDosCalls().create);
  // Beyond equal pointers, a real create and close show that the restored entries work.
  ASSERT_EQ(DosCalls.create("A.DAT", &h), 0);
  EXPECT_EQ(DosCalls.close(h), 0);
}

}  // namespace
}  // namespace platform
