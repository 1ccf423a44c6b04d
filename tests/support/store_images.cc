// Images of the files of a new, empty record store (see store_images.h).
#include "tests/support/store_images.h"

namespace test_support {

namespace {

void PutLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

Bytes EmptyDataFile(uint32_t recordLength, uint32_t keyCount) {
  Bytes b(recordLength, 0);
  PutLe32(b, 0, 0xFFFFFFFF);
  PutLe32(b, 12, recordLength);
  PutLe32(b, 16, keyCount);
  return b;
}

Bytes EmptyIndexFile(const std::vector<KeyLayout>& keys) {
  uint32_t rowSize = 0;
  for (const KeyLayout& k : keys) rowSize += k.pageSize;
  Bytes b(rowSize, 0);
  uint32_t base = 0;
  for (const KeyLayout& k : keys) {
    PutLe32(b, base, 0xFFFFFFFF);
    PutLe32(b, base + 12, k.pageSize);
    b[base + 20] = k.duplicates;
    base += k.pageSize;
  }
  return b;
}

}  // namespace test_support
