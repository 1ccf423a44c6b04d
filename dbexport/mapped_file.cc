// The read-only mapping of a database file (mapped_file.h).
#include "dbexport/mapped_file.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

namespace dbexport {

// The mapping goes before the file closes (file_ is destroyed after this).
MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), size_);
}

bool MappedFile::Open(const std::string& path, std::string* error) {
  path_ = path;
  if (!file_.Open(path, error)) return false;
  size_ = file_.size();
  if (size_ == 0) return true;
  void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, file_.fd(), 0);
  if (p == MAP_FAILED) {
    *error = std::strerror(errno);
    size_ = 0;
    return false;
  }
  ::madvise(p, size_, MADV_WILLNEED);
  data_ = static_cast<const uint8_t*>(p);
  return true;
}

}  // namespace dbexport
