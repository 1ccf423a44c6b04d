// Packing and unpacking of index pages: between the in-memory form (items in
// fixed 49-byte slots) and the on-disk form (items of L + 9 bytes), in place.
#include "engine/index_page.h"

#include <algorithm>

namespace engine {

namespace {

// The item count that is safe to move: a damaged page may claim more items
// than a page can hold, and nothing may move outside the page area.
int MovableItems(const uint8_t* page) {
  return std::min<int>(ItemCount(page), kMaxItems);
}

bool UsableLength(int keyLength) {
  return keyLength >= 1 && keyLength <= kMaxKeyLength;
}

}  // namespace

void PackItems(uint8_t* page, int keyLength) {
  if (!UsableLength(keyLength) || keyLength == kMaxKeyLength) return;
  const uint32_t packed = static_cast<uint32_t>(keyLength) + 9;
  const int count = MovableItems(page);
  for (int i = 2; i <= count; ++i) {
    std::memmove(page + kPageHeader + (i - 1) * packed,
                 page + kPageHeader + (i - 1) * kItemSlot, packed);
  }
}

void UnpackItems(uint8_t* page, int keyLength) {
  if (!UsableLength(keyLength) || keyLength == kMaxKeyLength) return;
  const uint32_t packed = static_cast<uint32_t>(keyLength) + 9;
  const int count = MovableItems(page);
  for (int i = count; i >= 2; --i) {
    std::memmove(page + kPageHeader + (i - 1) * kItemSlot,
                 page + kPageHeader + (i - 1) * packed, packed);
  }
}

}  // namespace engine
