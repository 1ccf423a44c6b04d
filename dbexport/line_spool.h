// Lines of text kept in order until they are printed: the first
// kMemoryBytes (or the limit given) in memory, the rest in a file of no
// name (O_TMPFILE in $TMPDIR, else /tmp), which no one else sees and
// which goes with the program however it ends. What --force lists of a
// store can be a line for each of millions of records; spooled, it takes
// no more memory than the limit. When no such file can be made or
// written, the lines stay in memory, as they did before: nothing is lost.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace dbexport {

class LineSpool {
 public:
  static constexpr size_t kMemoryBytes = size_t{4} << 20;

  explicit LineSpool(size_t memoryBytes = kMemoryBytes) : limit_(memoryBytes) {}
  ~LineSpool();
  LineSpool(const LineSpool&) = delete;
  LineSpool& operator=(const LineSpool&) = delete;

  void Add(std::string_view line);
  // Every line, in the order added, each followed by a line end; false when
  // the spool file cannot be read back (the C library's text in *error).
  bool PrintTo(std::FILE* out, std::string* error) const;
  int64_t count() const { return count_; }
  bool spilled() const { return fd_ >= 0; }

 private:
  void Spill();

  size_t limit_;
  std::string memory_;  // the lines after those in the file, each ending in '\n'
  int fd_ = -1;
  uint64_t fileBytes_ = 0;
  int64_t count_ = 0;
  bool fileFailed_ = false;
};

}  // namespace dbexport
