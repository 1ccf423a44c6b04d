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

bool CachedFile::ReadBlocks(uint64_t block, size_t slot) const {
  const uint64_t fileBlocks = (size_ + kBlockSize - 1) / kBlockSize;
  // The third block in a row after the last one read: the blocks after it
  // too, up to the file's end and the end of the buffers (a chain of a few
  // sections in a row is read as it comes).
  inOrder_ = block == nextBlock_ ? inOrder_ + 1 : 0;
  uint64_t run = inOrder_ >= 2 ? kReadAhead : 1;
  run = std::min<uint64_t>({run, fileBlocks - block, kBlocks - slot});
  const uint64_t start = block * kBlockSize;
  const uint64_t length = std::min<uint64_t>(run * kBlockSize, size_ - start);
  uint8_t* buffer = blocks_.data() + slot * kBlockSize;
  for (uint64_t i = 0; i < run; ++i) blockNumber_[slot + i] = -1;
  std::string why;
  int64_t got = file_.ReadAt(start, buffer, length, &why);
  if (got < 0 && run > 1) {
    // The blocks ahead are not the block asked for: that one alone.
    run = 1;
    got = file_.ReadAt(start, buffer, std::min<uint64_t>(kBlockSize, size_ - start), &why);
  }
  const uint64_t first = std::min<uint64_t>(kBlockSize, size_ - start);
  if (got < static_cast<int64_t>(first)) {
    readError_ = got < 0 ? why : "the file is shorter than when it was opened";
    return false;
  }
  // Each block read whole (the file's last one to the file's end) is held.
  for (uint64_t i = 0; i < run; ++i) {
    const uint64_t end = std::min<uint64_t>((i + 1) * kBlockSize, size_ - start);
    if (static_cast<uint64_t>(got) < end) break;
    blockNumber_[slot + i] = static_cast<int64_t>(block + i);
    nextBlock_ = block + i + 1;
  }
  return true;
}

const uint8_t* CachedFile::At(uint64_t offset, uint64_t count) const {
  if (offset > size_ || count > size_ - offset) return nullptr;
  const uint64_t block = offset / kBlockSize;
  const uint64_t within = offset % kBlockSize;
  if (within + count > kBlockSize) {
    // Across a block boundary: read apart.
    return ReadExactly(offset, count, &straddling_) ? straddling_.data() : nullptr;
  }
  const size_t slot = static_cast<size_t>(block % kBlocks);
  uint8_t* buffer = blocks_.data() + slot * kBlockSize;
  if (blockNumber_[slot] != static_cast<int64_t>(block) && !ReadBlocks(block, slot)) {
    return nullptr;
  }
  return buffer + within;
}

}  // namespace dbexport
