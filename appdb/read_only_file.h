// A file opened for reading only (never created, never written, no lock
// taken), with positioned reads that go on after short reads and
// interruptions. The check reads every database file through it, the
// export reads them through it (dbexport/cached_file.h), and the look at a
// rebuild's input reads the data files through it (rebuild_scan.h).
#pragma once

#include <cstdint>
#include <string>

namespace appdb {

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Opens path for reading; false with *why set (the system's words) when
  // it cannot be opened or is not a regular file.
  bool Open(const std::string& path, std::string* why);
  uint64_t size() const { return size_; }
  // The open file's descriptor (-1 before a successful Open), for a mapping.
  int fd() const { return fd_; }
  // Reads count bytes at offset; answers the bytes read (fewer only at the
  // end of the file), or -1 with *why set on a read error.
  int64_t ReadAt(uint64_t offset, void* buffer, uint64_t count, std::string* why) const;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// True when path names an existing directory entry (any type).
bool PathExists(const std::string& path);

}  // namespace appdb
