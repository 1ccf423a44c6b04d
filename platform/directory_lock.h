// The lock of a data directory: an advisory flock(LOCK_NB) on the directory
// itself (opened O_RDONLY | O_DIRECTORY), so that no file appears in the
// directory that the application would see. Programs that change database
// files take it exclusive, read-only programs shared; it is held for the
// object's lifetime (the OS releases it at every end of the process, a kill
// included) and is not inherited by programs the process starts.
#pragma once

#include <string>

namespace platform {

// An advisory flock(LOCK_NB) on a data directory, held for the object's lifetime.
class DirectoryLock {
 public:
  enum class Mode { kShared, kExclusive };
  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  // kDosOk, kDosSharingViolation (another program holds it) or the DOS
  // error of opening the directory. A lock this object held before is
  // released first.
  int Acquire(const std::string& directory, Mode mode);
  ~DirectoryLock();  // releases

 private:
  void Release();
  int fd_ = -1;
};

}  // namespace platform
