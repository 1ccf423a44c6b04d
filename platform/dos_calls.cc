// The platform-call table of the emulated DOS and its host defaults: files
// are POSIX descriptors used directly as DOS handles; the interrupt vector
// table; and the character devices (such as "EMMXXXX0") that open as
// devices while installed.
#include "platform/dos_calls.h"

#include "platform/dos_errors.h"
#include "platform/dos_handles.h"
#include "platform/platform_state.h"

#include <cerrno>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace platform {

namespace {

constexpr uint16_t kDosVersion = 6 * 256 + 22;  // 6.22
constexpr uint16_t kDeviceInfoDevice = 0x80;    // bit 7: a character device
constexpr uint16_t kDeviceInfoDiskC = 0x0002;   // a disk file on drive C
constexpr uint16_t kOutputReady = 0xFF;
constexpr uint16_t kHandleLocal = 0x0000;
constexpr uint16_t kAttributeReadOnly = 0x01;
constexpr uint16_t kAttributeDirectory = 0x10;
constexpr uint16_t kAttributeArchive = 0x20;
constexpr uint8_t kAccessMask = 0x07;
constexpr uint8_t kShareMask = 0x70;

// The emulated DOS's program-wide state: its vector table, the installed
// character device names and the handles that are open on a device.
std::array<InterruptVector, 256> Vectors{};
std::vector<std::string> DeviceNames;
std::set<int> DeviceHandles;

// The last component of a DOS or host name.
std::string BaseName(const char* name) {
  std::string s = name;
  const size_t cut = s.find_last_of("\\/:");
  return cut == std::string::npos ? s : s.substr(cut + 1);
}

bool IsDeviceName(const char* name) {
  const std::string base = BaseName(name);
  for (const std::string& device : DeviceNames) {
    if (::strcasecmp(device.c_str(), base.c_str()) == 0) return true;
  }
  return false;
}

// A descriptor just opened becomes a DOS handle once the host has told what
// kind of file it is (a disk file, or a pipe, terminal or device); when it
// cannot, the open fails: taking a disk file for a pipe would read and
// write it from its start.
int TakeHandle(int fd, int16_t* handle) {
  const int rc = NoteHandleOpened(fd);
  if (rc != kDosOk) {
    DeviceHandles.erase(fd);
    ::close(fd);
    return rc;
  }
  *handle = static_cast<int16_t>(fd);
  return kDosOk;
}

int OpenDevice(int16_t* handle) {
  const int fd = ::open("/dev/null", O_RDWR);
  if (fd < 0) return DosErrorFromErrno(errno);
  DeviceHandles.insert(fd);
  return TakeHandle(fd, handle);
}

int HostCreate(const char* name, int16_t* handle) {
  if (IsDeviceName(name)) return OpenDevice(handle);
  const std::string path = HostPath(name);
  int fd;
  do {
    fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return DosErrorFromErrno(errno, path.c_str());
  return TakeHandle(fd, handle);
}

int HostOpen(const char* name, uint8_t mode, int16_t* handle) {
  int flags;
  switch (mode & kAccessMask) {
    case kOpenRead: flags = O_RDONLY; break;
    case kOpenWrite: flags = O_WRONLY; break;
    case kOpenReadWrite: flags = O_RDWR; break;
    default: return kDosInvalidAccess;
  }
  if (IsDeviceName(name)) return OpenDevice(handle);
  const std::string path = HostPath(name);
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return DosErrorFromErrno(errno, path.c_str());
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kDosAccessDenied;  // DOS does not open a directory as a file
  }
  if ((mode & kShareMask) == kShareDenyAll) {
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int error = errno;
      ::close(fd);
      return DosErrorFromErrno(error, path.c_str());
    }
  }
  return TakeHandle(fd, handle);
}

int HostClose(int16_t handle) {
  if (handle < 0) return kDosInvalidHandle;
  NoteHandleClosing(handle);
  // close is not retried on EINTR: the descriptor is gone either way.
  const bool wasOpen = ::close(handle) == 0 || errno != EBADF;
  DeviceHandles.erase(handle);
  NoteHandleClosed(handle);
  if (!wasOpen) return kDosInvalidHandle;
  return kDosOk;
}

int HostRemove(const char* name) {
  const std::string path = HostPath(name);
  if (::unlink(path.c_str()) != 0) return DosErrorFromErrno(errno, path.c_str());
  return kDosOk;
}

int HostRename(const char* from, const char* to) {
  const std::string source = HostPath(from);
  const std::string target = HostPath(to);
  if (::syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(),
                RENAME_NOREPLACE) == 0) {
    return kDosOk;
  }
  int error = errno;
  if (error == ENOSYS || error == EINVAL) {
    // No renameat2 here: link + unlink never replaces either.
    if (::link(source.c_str(), target.c_str()) == 0) {
      ::unlink(source.c_str());
      return kDosOk;
    }
    error = errno;
  }
  if (error == EEXIST || error == ENOTEMPTY) return kDosAccessDenied;
  if (error == ENOENT) {
    // Which of the two names is missing decides between 2 and 3.
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0) return DosErrorFromErrno(ENOENT, source.c_str());
    return kDosPathNotFound;
  }
  return DosErrorFromErrno(error, source.c_str());
}

int HostGetAttributes(const char* name, uint16_t* attributes) {
  if (IsDeviceName(name)) {
    *attributes = 0;
    return kDosOk;
  }
  const std::string path = HostPath(name);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return DosErrorFromErrno(errno, path.c_str());
  uint16_t a = S_ISDIR(st.st_mode) ? kAttributeDirectory : kAttributeArchive;
  if ((st.st_mode & S_IWUSR) == 0) a |= kAttributeReadOnly;
  *attributes = a;
  return kDosOk;
}

int HostDuplicate(int16_t handle, int16_t* copy) {
  if (handle < 0) return kDosInvalidHandle;
  const int fd = ::dup(handle);
  if (fd < 0) return DosErrorFromErrno(errno);
  if (fd > INT16_MAX) {
    ::close(fd);
    return kDosTooManyOpenFiles;
  }
  if (DeviceHandles.count(handle) != 0) DeviceHandles.insert(fd);
  NoteHandleDuplicated(handle, fd);
  *copy = static_cast<int16_t>(fd);
  return kDosOk;
}

int HostCommit(int16_t handle) {
  if (handle < 0) return kDosInvalidHandle;
  if (DeviceHandles.count(handle) != 0) return kDosOk;
  int rc;
  do {
    rc = ::fsync(handle);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return kDosOk;
  // A descriptor that cannot be synced (pipe, terminal) has nothing to commit.
  if (errno == EINVAL || errno == EROFS) return kDosOk;
  return DosErrorFromErrno(errno);
}

int HostSyncDirectory(const char* name) {
  std::string directory = HostPath(name);
  const size_t cut = directory.find_last_of('/');
  directory = cut == std::string::npos ? "." : cut == 0 ? "/" : directory.substr(0, cut);
  int fd;
  do {
    fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT ? kDosPathNotFound : DosErrorFromErrno(errno);
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  // A file system that cannot sync a directory (EINVAL) has nothing to do.
  if (rc != 0 && error != EINVAL) return DosErrorFromErrno(error);
  return kDosOk;
}

int HostMakeDirectory(const char* name) {
  const std::string path = HostPath(name);
  if (::mkdir(path.c_str(), 0777) != 0) return DosErrorFromErrno(errno, path.c_str());
  return kDosOk;
}

int HostDiskFree(const char* name, uint64_t* bytes) {
  const std::string path = HostPath(name);
  struct statvfs st;
  int rc;
  do {
    rc = ::statvfs(path.c_str(), &st);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return DosErrorFromErrno(errno, path.c_str());
  *bytes = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
  return kDosOk;
}

int HostIoctl(int16_t handle, uint8_t sub, uint16_t* value) {
  if (handle < 0) return kDosInvalidHandle;
  struct stat st;
  if (::fstat(handle, &st) != 0) return DosErrorFromErrno(errno);
  const bool device = DeviceHandles.count(handle) != 0 || S_ISCHR(st.st_mode);
  switch (sub) {
    case kIoctlGetDeviceInfo:
      *value = device ? kDeviceInfoDevice : kDeviceInfoDiskC;
      return kDosOk;
    case kIoctlOutputStatus:
      *value = kOutputReady;
      return kDosOk;
    case kIoctlHandleRemote:
      *value = kHandleLocal;
      return kDosOk;
    default:
      return kDosInvalidFunction;
  }
}

uint16_t HostVersion() { return kDosVersion; }

InterruptVector HostGetVector(uint8_t number) { return Vectors[number]; }

void HostSetVector(uint8_t number, InterruptVector vector) { Vectors[number] = vector; }

constexpr DosCallTable kDefaults = {
    &HostCreate,    &HostOpen,          &HostClose,     &HostRemove,
    &HostRename,    &HostGetAttributes, &HostDuplicate, &HostCommit,
    &HostIoctl,     &HostVersion,       &HostGetVector, &HostSetVector,
    &HostSyncDirectory, &HostMakeDirectory, &HostDiskFree,
};

}  // namespace

DosCallTable DosCalls = kDefaults;

const DosCallTable& DefaultDosCalls() { return kDefaults; }

void RestoreDosCalls() { DosCalls = kDefaults; }

// No vector set, no device installed, no handle open on one.
void state_parts::ResetDosTables() {
  Vectors = {};
  DeviceNames.clear();
  DeviceHandles.clear();
}

int DirectoryEntries(const char* name, std::vector<std::string>* entries) {
  entries->clear();
  const std::string path = HostPath(name);
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return DosErrorFromErrno(errno, path.c_str());
  int rc = kDosOk;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) rc = DosErrorFromErrno(errno, path.c_str());
      break;
    }
    const std::string n = entry->d_name;
    if (n != "." && n != "..") entries->push_back(n);
  }
  ::closedir(dir);
  return rc;
}

void InstallCharDevice(const char* name) {
  if (!IsDeviceName(name)) DeviceNames.emplace_back(name);
}

void RemoveCharDevice(const char* name) {
  for (auto it = DeviceNames.begin(); it != DeviceNames.end(); ++it) {
    if (::strcasecmp(it->c_str(), name) == 0) {
      DeviceNames.erase(it);
      return;
    }
  }
}

}  // namespace platform
