// Seek, read and write of the emulated DOS: straight to the OS, with a
// 32-bit file position, and the seam through which tests count transfers
// and make a chosen write fail, come up short or end the process.
#include "platform/dos_calls.h"

#include "platform/dos_errors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

IoSeam Seam;

namespace {

constexpr int64_t kPositionLimit = int64_t{1} << 32;  // first position refused
constexpr int kPowerLossExitCode = 137;

// The fault to apply to the write being made now (kNone for most).
IoSeam::Fault TakeWriteFault() {
  if (Seam.writesUntilFault < 0) return IoSeam::Fault::kNone;
  if (Seam.writesUntilFault > 0) {
    --Seam.writesUntilFault;
    return IoSeam::Fault::kNone;
  }
  const IoSeam::Fault fault = Seam.fault;
  if (!Seam.persistent) {
    Seam.writesUntilFault = -1;
    Seam.fault = IoSeam::Fault::kNone;
  }
  return fault;
}

// The error of a failed read or write: a handle that is open but not for
// this direction is access denied in DOS, not an invalid handle.
int TransferError(int16_t handle, int error) {
  if (error == EBADF && ::fcntl(handle, F_GETFL) != -1) return kDosAccessDenied;
  return DosErrorFromErrno(error);
}

int CurrentPosition(int16_t handle, int64_t* position) {
  const off_t at = ::lseek(handle, 0, SEEK_CUR);
  if (at < 0) return DosErrorFromErrno(errno);
  *position = at;
  return kDosOk;
}

}  // namespace

void ArmWriteFault(int64_t after, IoSeam::Fault fault, bool persistent) {
  Seam.writesUntilFault = after < 0 ? -1 : after;
  Seam.fault = fault;
  Seam.persistent = persistent;
}

void DisarmWriteFault() {
  Seam.writesUntilFault = -1;
  Seam.fault = IoSeam::Fault::kNone;
  Seam.persistent = false;
}

int DosSeekRaw(int16_t handle, int64_t offset, uint8_t origin, uint32_t* position) {
  if (Seam.beforeTransfer != nullptr) {
    uint16_t none = 0;
    const int rc = Seam.beforeTransfer(IoSeam::Transfer::kSeek, handle, &none);
    if (rc != kDosOk) return rc;
  }
  if (handle < 0) return kDosInvalidHandle;
  int64_t base = 0;
  switch (origin) {
    case kSeekStart:
      break;
    case kSeekCurrent: {
      const int rc = CurrentPosition(handle, &base);
      if (rc != kDosOk) return rc;
      break;
    }
    case kSeekEnd: {
      struct stat st;
      if (::fstat(handle, &st) != 0) return DosErrorFromErrno(errno);
      base = S_ISREG(st.st_mode) ? st.st_size : 0;
      break;
    }
    default:
      return kDosInvalidFunction;
  }
  const int64_t target = base + offset;
  if (target < 0 || target >= kPositionLimit) return kDosGeneralFailure;
  if (::lseek(handle, target, SEEK_SET) < 0) return DosErrorFromErrno(errno);
  if (position != nullptr) *position = static_cast<uint32_t>(target);
  return kDosOk;
}

int DosReadRaw(int16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  ++Seam.reads;
  if (Seam.onRead != nullptr) Seam.onRead(handle, count);
  if (Seam.beforeTransfer != nullptr) {
    const int rc = Seam.beforeTransfer(IoSeam::Transfer::kRead, handle, &count);
    if (rc != kDosOk) return rc;
  }
  if (handle < 0) return kDosInvalidHandle;
  ssize_t n;
  do {
    n = ::read(handle, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return TransferError(handle, errno);
  if (done != nullptr) *done = static_cast<uint16_t>(n);
  return kDosOk;
}

int DosWriteRaw(int16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  ++Seam.writes;
  if (Seam.onWrite != nullptr) Seam.onWrite(handle, count);
  uint16_t length = count;
  switch (TakeWriteFault()) {
    case IoSeam::Fault::kNone:
      break;
    case IoSeam::Fault::kFail:
      return Seam.failError;
    case IoSeam::Fault::kShort:
      length = count / 2;
      break;
    case IoSeam::Fault::kStop:
      _exit(kPowerLossExitCode);
  }
  if (Seam.beforeTransfer != nullptr) {
    const int rc = Seam.beforeTransfer(IoSeam::Transfer::kWrite, handle, &length);
    if (rc != kDosOk) return rc;
  }
  if (handle < 0) return kDosInvalidHandle;
  // Pipes and devices have no position; they take the bytes as they come.
  off_t at = ::lseek(handle, 0, SEEK_CUR);
  if (at < 0) {
    if (errno != ESPIPE) return DosErrorFromErrno(errno);
    at = 0;
  }
  if (count == 0) {
    // DOS writes of 0 bytes set the file's length to the current position.
    struct stat st;
    if (::fstat(handle, &st) != 0) return DosErrorFromErrno(errno);
    if (S_ISREG(st.st_mode)) {
      if (Seam.beforeChange != nullptr) Seam.beforeChange(handle, at, nullptr, 0);
      int trc;
      do {
        trc = ::ftruncate(handle, at);
      } while (trc != 0 && errno == EINTR);
      if (trc != 0) return TransferError(handle, errno == EINVAL ? EBADF : errno);
    }
    if (done != nullptr) *done = 0;
    return kDosOk;
  }
  // The file position after the write must stay a 32-bit one.
  if (static_cast<int64_t>(at) + count >= kPositionLimit) return kDosGeneralFailure;
  if (Seam.beforeChange != nullptr && length > 0) Seam.beforeChange(handle, at, buffer, length);
  ssize_t n;
  do {
    n = ::write(handle, buffer, length);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // A full disk is no error in DOS: the write just takes fewer bytes.
    if (errno == ENOSPC || errno == EFBIG) n = 0;
    else return TransferError(handle, errno);
  }
  if (done != nullptr) *done = static_cast<uint16_t>(n);
  return kDosOk;
}

}  // namespace platform
