// The spool of lines (see line_spool.h).
#include "dbexport/line_spool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dbexport {
namespace {

// A file of no name in $TMPDIR (when set and not empty), else in /tmp; -1
// when neither can hold one.
int UnnamedFile() {
  const char* dir = std::getenv("TMPDIR");
  for (const char* d : {dir, "/tmp"}) {
    if (d == nullptr || *d == '\0') continue;
    const int fd = open(d, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
  }
  return -1;
}

}  // namespace

LineSpool::~LineSpool() {
  if (fd_ >= 0) close(fd_);
}

void LineSpool::Add(std::string_view line) {
  memory_.append(line);
  memory_.push_back('\n');
  ++count_;
  if (memory_.size() >= limit_ && !fileFailed_) Spill();
}

// The lines in memory go to the end of the file; those a failed write did
// not take stay in memory, and the spool keeps to memory from then on.
void LineSpool::Spill() {
  if (fd_ < 0) fd_ = UnnamedFile();
  if (fd_ < 0) {
    fileFailed_ = true;
    return;
  }
  size_t done = 0;
  while (done < memory_.size()) {
    const ssize_t n = pwrite(fd_, memory_.data() + done, memory_.size() - done,
                             static_cast<off_t>(fileBytes_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fileFailed_ = true;
      break;
    }
    done += static_cast<size_t>(n);
    fileBytes_ += static_cast<uint64_t>(n);
  }
  memory_.erase(0, done);
}

bool LineSpool::PrintTo(std::FILE* out, std::string* error) const {
  std::string block(size_t{1} << 20, '\0');
  uint64_t at = 0;
  while (at < fileBytes_) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), fileBytes_ - at));
    const ssize_t n = pread(fd_, block.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? std::strerror(errno) : "the file of listed lines is cut short";
      return false;
    }
    std::fwrite(block.data(), 1, static_cast<size_t>(n), out);
    at += static_cast<uint64_t>(n);
  }
  std::fwrite(memory_.data(), 1, memory_.size(), out);
  return true;
}

}  // namespace dbexport
