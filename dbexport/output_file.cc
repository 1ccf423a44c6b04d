// Output files written under a temporary name and renamed into place
// (output_file.h).
#include "dbexport/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "dbexport/temporary_files.h"

namespace dbexport {

namespace {

// Writes an output file so that its final name appears only once the data is complete and synced.
// Create opens a randomly named temporary beside the target, Write gathers bytes in a buffer that
// Flush empties, and Commit closes, renames and then syncs the directory. An OutputFile destroyed
// before its rename removes its temporary.
constexpr size_t kBufferSize = 1 << 20;

std::string Reason(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// "out/a.csv" gives "out", "a.csv" gives "." and "/a.csv" gives "/", so the result can always be
// opened as a directory.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool SyncDirectory(const std::string& dir, std::string* error) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason(dir, errno);
    return false;
  }
  // EINVAL counts as success, since some file systems cannot sync a directory.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  if (!ok) *error = Reason(dir, errno);
  ::close(fd);
  return ok;
}

// rename that never replaces: renameat2 where the kernel has it, else a
// hard link and the removal of the temporary name.
int RenameNoReplace(const char* from, const char* to) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1 /* RENAME_NOREPLACE */) == 0) {
    return 0;
  }
  // Only a missing call or an unsupported flag leads to the fallback; EEXIST goes back to Commit,
  // which words it for the user. link also fails with EEXIST when the name is taken.
  if (errno != ENOSYS && errno != EINVAL) return errno;
  if (::link(from, to) != 0) return errno;
  ::unlink(from);
  return 0;
}

}  // namespace

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty() && !committed_) {
    const TemporaryFilesLock hold;
    ::unlink(temporary_.c_str());
    ForgetTemporaryFile(temporary_);
  }
}

bool OutputFile::Create(const std::string& finalPath, std::string* error) {
  final_ = finalPath;
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(random()));
    const std::string candidate = finalPath + suffix;
    // Held across creating and noting, so that no other holder of the lock finds a temporary that
    // exists but is not noted.
    const TemporaryFilesLock hold;
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      NoteTemporaryFile(candidate);
      temporary_ = candidate;
      buffer_.reserve(kBufferSize);
      return true;
    }
    if (errno != EEXIST && errno != EINTR) {
      *error = Reason(candidate, errno);
      return false;
    }
  }
  *error = finalPath + ": no free temporary name beside it";
  return false;
}

bool OutputFile::Flush(std::string* error) {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno, so it is reported as a full disk.
    if (n <= 0) {
      *error = Reason(final_, n < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return true;
}

bool OutputFile::Write(std::string_view bytes, std::string* error) {
  // With 1,048,000 bytes held, 1,000 more would pass 1,048,576, so the held bytes go out first. A
  // piece larger than the buffer is still appended whole.
  if (buffer_.size() + bytes.size() > kBufferSize && !Flush(error)) return false;
  buffer_.append(bytes);
  return true;
}

bool OutputFile::Close(std::string* error) {
  if (fd_ < 0) return true;
  if (!Flush(error)) return false;
  if (::fsync(fd_) != 0) {
    *error = Reason(final_, errno);
    return false;
  }
  const int fd = fd_;
  // Cleared before closing, so the destructor cannot close the same descriptor twice.
  fd_ = -1;
  if (::close(fd) != 0) {
    *error = Reason(final_, errno);
    return false;
  }
  return true;
}

bool OutputFile::Commit(bool replace, std::string* error) {
  if (!Close(error)) return false;
  {
    const TemporaryFilesLock hold;
    const int rc = replace ? (::rename(temporary_.c_str(), final_.c_str()) == 0 ? 0 : errno)
                           : RenameNoReplace(temporary_.c_str(), final_.c_str());
    if (rc != 0) {
      *error = rc == EEXIST ? final_ + ": exists already (--replace replaces it)"
                            : Reason(final_, rc);
      return false;
    }
    // Set before the directory sync: if that fails, Commit answers false but the file stays under
    // its final name.
    committed_ = true;
    ForgetTemporaryFile(temporary_);
  }
  return SyncDirectory(DirectoryOf(final_), error);
}

bool SyncPath(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason(path, errno);
    return false;
  }
  const bool ok = ::fsync(fd) == 0;
  if (!ok) *error = Reason(path, errno);
  ::close(fd);
  return ok;
}

}  // namespace dbexport
