// One database file opened read-only and read through a small cache of
// fixed size: opened as a ReadOnlyFile (appdb/read_only_file.h: never
// created, never written, no lock taken on the file itself), read in
// aligned blocks of kBlockSize bytes into kBlocks buffers (a block's place
// in the cache is its number modulo kBlocks), every access bounds-checked
// against the size the file had when it was opened. However large the file
// and whatever the order of the reads, the export holds 1 MiB of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storecheck/read_only_file.h"

namespace dbexport {

class CachedFile {
 public:
  static constexpr uint32_t kBlockSize = 4 * 1024;
  static constexpr uint32_t kBlocks = 256;

  // Opens path. On failure answers false with *error the reason (the C
  // library's text).
  bool Open(const std::string& path, std::string* error);
  // count bytes at offset, or nil when they are not all inside the file or
  // cannot be read (readError() then says why). The bytes stay valid until
  // the next call of At.
  const uint8_t* At(uint64_t offset, uint64_t count) const;
  uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }
  // The system's words for the last failed read, empty when none failed.
  const std::string& readError() const { return readError_; }

 private:
  // Reads count bytes at offset into *buffer (resized); false on a failure.
  bool ReadExactly(uint64_t offset, uint64_t count, std::vector<uint8_t>* buffer) const;

  storecheck::ReadOnlyFile file_;
  uint64_t size_ = 0;
  std::string path_;
  mutable std::vector<uint8_t> blocks_;        // kBlocks * kBlockSize bytes
  mutable std::vector<int64_t> blockNumber_;   // by buffer: the block it holds, -1 none
  mutable std::vector<uint8_t> straddling_;    // bytes across a block boundary
  mutable std::string readError_;
};

}  // namespace dbexport
