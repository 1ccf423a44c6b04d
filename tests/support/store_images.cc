// Images of the files of a new, empty record store (see store_images.h).
#include "tests/support/store_images.h"

#include "tests/support/data_file_images.h"
#include "tests/support/le_bytes.h"

namespace test_support {

// Only the two values that differ between stores are set; the free head, the counts and NotClosed
// rest on DataHeader's own start values.
Bytes EmptyDataFile(uint32_t recordLength, uint32_t keyCount) {
  DataHeader h;
  h.slotSize = recordLength;
  h.keyCount = static_cast<int32_t>(keyCount);
  return HeaderSlot(h);
}

Bytes EmptyIndexFile(const std::vector<KeyLayout>& keys) {
  uint32_t rowSize = 0;
  for (const KeyLayout& k : keys) rowSize += k.pageSize;
  Bytes b(rowSize, 0);
  uint32_t base = 0;
  for (const KeyLayout& k : keys) {
    // This is -1 in 32 bits. With page sizes 812 and 1060 the second key's header begins at 812.
    Put32(b, base, 0xFFFFFFFF);
    Put32(b, base + 12, k.pageSize);
    b[base + 20] = k.duplicates;
    base += k.pageSize;
  }
  return b;
}

}  // namespace test_support
