// One database file opened read-only and mapped into memory for reading:
// opened as a ReadOnlyFile (appdb/read_only_file.h: never created, never
// written, no lock taken on the file itself), every access bounds-checked
// against the size it had when it was opened.
#pragma once

#include <cstdint>
#include <string>

#include "storecheck/read_only_file.h"

namespace dbexport {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Opens and maps path. On failure answers false with *error the reason
  // (the C library's text).
  bool Open(const std::string& path, std::string* error);
  // count bytes at offset, or nil when they are not all inside the file.
  const uint8_t* At(uint64_t offset, uint64_t count) const {
    if (offset > size_ || count > size_ - offset) return nullptr;
    return data_ + offset;
  }
  uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }

 private:
  storecheck::ReadOnlyFile file_;
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  std::string path_;
};

}  // namespace dbexport
