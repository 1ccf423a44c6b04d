// The lock of a data directory (see directory_lock.h).
#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_calls.h"
#include "platform/dos_errors.h"

namespace platform {

// Takes the lock in two steps, open then flock, and stores the descriptor only when both succeed;
// as the old lock goes first, a failed call leaves the object holding none.
int DirectoryLock::Acquire(const std::string& directory, Mode mode) {
  Release();
  const std::string path = HostPath(directory.c_str());
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return DosErrorFromErrno(errno, path.c_str());
  const int operation = (mode == Mode::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? kDosSharingViolation : DosErrorFromErrno(error, path.c_str());
  }
  fd_ = fd;
  return kDosOk;
}

DirectoryLock::~DirectoryLock() { Release(); }

void DirectoryLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the only descriptor releases the lock
  // Makes a repeated Release do nothing; a stale number could by then belong to another open file.
  fd_ = -1;
}

}  // namespace platform
