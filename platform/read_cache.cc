// The write-through read cache of disk files (see read_cache.h): fixed
// blocks replaced by the clock rule, and one stream buffer per file.
#include "platform/read_cache.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dos_calls.h"

namespace platform {

namespace {

constexpr size_t kBlockSize = 16384;
constexpr size_t kBlockCount = 512;         // 8 MiB
constexpr size_t kStreamSize = 256 * 1024;  // per file

// One cached block: the bytes of [number * kBlockSize, + valid) of a file;
// fewer than kBlockSize only where the file ended when it was read.
struct Block {
  uint64_t key = 0;  // file id << 32 | block number; 0 = unused
  size_t valid = 0;
  bool referenced = false;
  std::unique_ptr<uint8_t[]> bytes;
};

uint64_t KeyOf(uint32_t fileId, int64_t number) {
  return uint64_t{fileId} << 32 | static_cast<uint32_t>(number);
}

// Program-wide state of the cache: the blocks, where each cached block is,
// the clock hand, and the files known by device and inode.
struct CacheState {
  std::vector<Block> blocks = std::vector<Block>(kBlockCount);
  std::unordered_map<uint64_t, size_t> where;
  size_t hand = 0;
  uint32_t nextFileId = 1;
  std::map<std::pair<uint64_t, uint64_t>, std::weak_ptr<CachedFile>> files;
};
// Never destroyed: files still open at the program's end let go of it late.
CacheState& Cache = *new CacheState;

}  // namespace

class CachedFile {
 public:
  CachedFile(uint64_t device, uint64_t inode)
      : identity_(device, inode), id_(Cache.nextFileId++) {}
  ~CachedFile() {
    for (Block& b : Cache.blocks) {
      if (b.key != 0 && static_cast<uint32_t>(b.key >> 32) == id_) Drop(b);
    }
    auto it = Cache.files.find(identity_);
    if (it != Cache.files.end() && it->second.expired()) Cache.files.erase(it);
  }
  CachedFile(const CachedFile&) = delete;
  CachedFile& operator=(const CachedFile&) = delete;

  uint32_t id() const { return id_; }

  // The stream buffer: the bytes of [streamStart, + streamValid).
  std::unique_ptr<uint8_t[]> stream;
  int64_t streamStart = 0;
  size_t streamValid = 0;
  int64_t lastReadEnd = -1;

  static void Drop(Block& b) {
    Cache.where.erase(b.key);
    b.key = 0;
    b.valid = 0;
  }

 private:
  std::pair<uint64_t, uint64_t> identity_;
  uint32_t id_;
};

namespace {

Block* Find(uint32_t fileId, int64_t number) {
  auto it = Cache.where.find(KeyOf(fileId, number));
  return it == Cache.where.end() ? nullptr : &Cache.blocks[it->second];
}

// A block to fill: an unused one, or the first the clock hand finds not
// read again since it last passed.
Block& Victim() {
  for (;;) {
    Block& b = Cache.blocks[Cache.hand];
    Cache.hand = (Cache.hand + 1) % kBlockCount;
    if (b.key != 0 && b.referenced) {
      b.referenced = false;
      continue;
    }
    if (b.key != 0) CachedFile::Drop(b);
    if (b.bytes == nullptr) b.bytes = std::make_unique<uint8_t[]>(kBlockSize);
    return b;
  }
}

// The bytes [position, + count) overlapping [start, + valid) of a buffer
// are given the written bytes.
void CopyOverlap(uint8_t* buffer, int64_t start, size_t valid, int64_t position,
                 const uint8_t* bytes, size_t count) {
  const int64_t from = std::max(start, position);
  const int64_t to = std::min<int64_t>(start + valid, position + count);
  if (from < to) std::memcpy(buffer + (from - start), bytes + (from - position), to - from);
}

}  // namespace

std::shared_ptr<CachedFile> CachedFileOf(uint64_t device, uint64_t inode) {
  std::weak_ptr<CachedFile>& known = Cache.files[{device, inode}];
  std::shared_ptr<CachedFile> file = known.lock();
  if (file == nullptr) {
    file = std::make_shared<CachedFile>(device, inode);
    known = file;
  }
  return file;
}

int ReadThroughCache(CachedFile& file, uint8_t* bytes, int64_t position, size_t count,
                     size_t* done, const HostFill& fill) {
  size_t moved = 0;
  int rc = kDosOk;
  // A read that goes on where the last one ended, also where it goes on
  // past a block that held its start.
  const bool sequential = position == file.lastReadEnd;
  while (moved < count) {
    const int64_t at = position + static_cast<int64_t>(moved);
    const size_t left = count - moved;
    // From the stream buffer.
    if (file.streamValid > 0 && at >= file.streamStart &&
        at < file.streamStart + static_cast<int64_t>(file.streamValid)) {
      const size_t offset = static_cast<size_t>(at - file.streamStart);
      const size_t n = std::min(left, file.streamValid - offset);
      std::memcpy(bytes + moved, file.stream.get() + offset, n);
      moved += n;
      continue;
    }
    // From a block.
    const int64_t number = at / static_cast<int64_t>(kBlockSize);
    const size_t offset = static_cast<size_t>(at - number * static_cast<int64_t>(kBlockSize));
    if (Block* b = Find(file.id(), number)) {
      b->referenced = true;
      if (offset < b->valid) {
        const size_t n = std::min(left, b->valid - offset);
        std::memcpy(bytes + moved, b->bytes.get() + offset, n);
        moved += n;
        continue;
      }
      // Past what the block holds: the file ended there; the OS knows more.
      size_t got = 0;
      rc = fill(bytes + moved, at, left, &got);
      if (rc == kDosOk) moved += got;
      break;
    }
    if (sequential && left < kStreamSize) {
      // The read goes on where the last one ended: a large sequential piece.
      if (file.stream == nullptr) file.stream = std::make_unique<uint8_t[]>(kStreamSize);
      size_t got = 0;
      file.streamValid = 0;
      rc = fill(file.stream.get(), at, kStreamSize, &got);
      if (rc != kDosOk) break;
      file.streamStart = at;
      file.streamValid = got;
      if (got == 0) break;  // the end of the file
      continue;
    }
    if (left >= kBlockSize) {
      // A large read of its own is not kept.
      size_t got = 0;
      rc = fill(bytes + moved, at, left, &got);
      if (rc == kDosOk) moved += got;
      break;
    }
    Block& b = Victim();
    size_t got = 0;
    rc = fill(b.bytes.get(), number * static_cast<int64_t>(kBlockSize), kBlockSize, &got);
    if (rc != kDosOk) break;
    b.key = KeyOf(file.id(), number);
    b.valid = got;
    b.referenced = false;
    Cache.where[b.key] = static_cast<size_t>(&b - Cache.blocks.data());
    if (offset >= got) break;  // the end of the file
  }
  file.lastReadEnd = position + static_cast<int64_t>(moved);
  *done = moved;
  return rc;
}

void NoteWritten(CachedFile& file, int64_t position, const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  if (file.streamValid > 0) {
    CopyOverlap(file.stream.get(), file.streamStart, file.streamValid, position, bytes, count);
  }
  const int64_t first = position / static_cast<int64_t>(kBlockSize);
  const int64_t last = (position + static_cast<int64_t>(count) - 1) / static_cast<int64_t>(kBlockSize);
  for (int64_t number = first; number <= last; ++number) {
    Block* b = Find(file.id(), number);
    if (b == nullptr) continue;
    const int64_t start = number * static_cast<int64_t>(kBlockSize);
    CopyOverlap(b->bytes.get(), start, b->valid, position, bytes, count);
    // A block that ended with the file grows by bytes written right after it.
    const int64_t end = start + static_cast<int64_t>(b->valid);
    if (b->valid < kBlockSize && position <= end && position + static_cast<int64_t>(count) > end) {
      const size_t grown = std::min<size_t>(kBlockSize, position + count - start);
      std::memcpy(b->bytes.get() + b->valid, bytes + (end - position), grown - b->valid);
      b->valid = grown;
    }
  }
}

void NoteResized(CachedFile& file, int64_t size) {
  if (file.streamStart + static_cast<int64_t>(file.streamValid) > size) {
    file.streamValid = file.streamStart >= size ? 0 : static_cast<size_t>(size - file.streamStart);
  }
  for (Block& b : Cache.blocks) {
    if (b.key == 0 || static_cast<uint32_t>(b.key >> 32) != file.id()) continue;
    const int64_t start = static_cast<int64_t>(static_cast<uint32_t>(b.key)) *
                          static_cast<int64_t>(kBlockSize);
    if (start >= size) {
      CachedFile::Drop(b);
    } else if (start + static_cast<int64_t>(b.valid) > size) {
      b.valid = static_cast<size_t>(size - start);
    }
  }
}

}  // namespace platform
