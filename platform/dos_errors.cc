// Translation of host errno values into DOS error numbers: the one place
// where the host's errors meet the emulated DOS. A missing medium runs the
// critical-error handler of vector 24h, as DOS does for a drive that is not
// ready.
#include "platform/dos_errors.h"

#include "platform/dos_calls.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace platform {

namespace {

constexpr uint8_t kCriticalErrorVector = 0x24;
constexpr uint16_t kCriticalDriveNotReady = 2;

// True when some directory named on the way to path is missing or is not a
// directory (path is a host path).
bool DirectoryMissing(const char* path) {
  if (path == nullptr) return false;
  const std::string host = path;
  const size_t slash = host.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return false;
  struct stat st;
  return ::stat(host.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

}  // namespace

int DosErrorFromErrno(int error, const char* path) {
  switch (error) {
    case 0:
      return kDosOk;
    case ENOENT:
      return DirectoryMissing(path) ? kDosPathNotFound : kDosFileNotFound;
    case ENOTDIR:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case EXDEV:
      return kDosNotSameDevice;
    case EWOULDBLOCK:
      return kDosSharingViolation;
    case EEXIST:
      return kDosFileExists;
    case ENOMEDIUM:
    case ENXIO: {
      const InterruptVector vector = DosCalls.getVector(kCriticalErrorVector);
      if (vector.critical == nullptr) return kDosDriveNotReady;
      vector.critical(kCriticalDriveNotReady);
      return kDosFailOnInt24;
    }
    default:
      return kDosGeneralFailure;
  }
}

}  // namespace platform
