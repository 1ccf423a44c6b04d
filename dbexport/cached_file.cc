// The read-only file of the export, read through its block cache
// (cached_file.h).
#include "dbexport/cached_file.h"

#include <algorithm>

namespace dbexport {

bool CachedFile::Open(const std::string& path, std::string* error) {
  path_ = path;
  if (!file_.Open(path, error)) return false;
  size_ = file_.size();
  blocks_.assign(static_cast<size_t>(kBlocks) * kBlockSize, 0);
  // No block has number -1, so the first At on each slot reads the file instead of serving the
  // zeros above.
  blockNumber_.assign(kBlocks, -1);
  return true;
}

bool CachedFile::ReadExactly(uint64_t offset, uint64_t count,
                             std::vector<uint8_t>* buffer) const {
  buffer->resize(static_cast<size_t>(count));
  std::string why;
  const int64_t got = file_.ReadAt(offset, buffer->data(), count, &why);
  if (got == static_cast<int64_t>(count)) return true;
  readError_ = got < 0 ? why : "the file is shorter than when it was opened";
  return false;
}

const uint8_t* CachedFile::At(uint64_t offset, uint64_t count) const {
  // Compared by subtraction, because offset + count could wrap: with size 100, offset 90 and count
  // 20, 20 > 10 answers nil.
  if (offset > size_ || count > size_ - offset) return nullptr;
  const uint64_t block = offset / kBlockSize;
  const uint64_t within = offset % kBlockSize;
  if (within + count > kBlockSize) {
    // Across a block boundary: read apart.
    return ReadExactly(offset, count, &straddling_) ? straddling_.data() : nullptr;
  }
  // Blocks 0 and 256 share slot 0, so loading one evicts the other, and a pointer from an earlier
  // At may then show other bytes.
  const size_t slot = static_cast<size_t>(block % kBlocks);
  uint8_t* buffer = blocks_.data() + slot * kBlockSize;
  if (blockNumber_[slot] != static_cast<int64_t>(block)) {
    const uint64_t start = block * kBlockSize;
    // The file's last block may be short: with size 5000, block 1 starts at 4096 and holds 904
    // bytes.
    const uint64_t length = std::min<uint64_t>(kBlockSize, size_ - start);
    std::string why;
    // Marked empty before the read: a failed read may leave the buffer partly overwritten, and the
    // old number would pass it off as the old block.
    blockNumber_[slot] = -1;
    const int64_t got = file_.ReadAt(start, buffer, length, &why);
    if (got != static_cast<int64_t>(length)) {
      readError_ = got < 0 ? why : "the file is shorter than when it was opened";
      return nullptr;
    }
    blockNumber_[slot] = static_cast<int64_t>(block);
  }
  return buffer + within;
}

}  // namespace dbexport
