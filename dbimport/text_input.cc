// The file of a text format read in pieces (text_input.h).
#include "dbimport/text_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dbimport {

// Keeps the unread bytes of one file in a buffer that Fill extends piece by piece, and owns the
// descriptor from Open until destruction.
TextInput::~TextInput() {
  if (fd_ >= 0) ::close(fd_);
}

bool TextInput::Open(const std::string& path, std::string* error) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Consumed bytes are dropped before each read, so a view from window() is invalid after a Fill
// that reads. True with fewer than `wanted` bytes means the file ended.
bool TextInput::Fill(size_t wanted, std::string* error) {
  while (!eof_ && buffer_.size() - begin_ < wanted) {
    buffer_.erase(0, begin_);
    begin_ = 0;
    const size_t had = buffer_.size();
    buffer_.resize(had + kPiece);
    ssize_t n;
    do {
      n = ::read(fd_, buffer_.data() + had, kPiece);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      const int e = errno;
      buffer_.resize(had);
      *error = path_ + ": " + std::strerror(e);
      return false;
    }
    buffer_.resize(had + static_cast<size_t>(n));
    if (n == 0) eof_ = true;
  }
  return true;
}

}  // namespace dbimport
