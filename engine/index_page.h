// Index pages: the on-disk form and the in-memory form, packing between them.
//
// On disk (L = the key's length; page size 62 * (L + 9) + 6):
//   offset 0                2  item count, 0..62
//   offset 2                4  leftmost child page (0 in a leaf)
//   6  + (i-1)*(L+9)        4  item i: RecRef
//   10 + (i-1)*(L+9)        4  item i: child page (0 in a leaf)
//   14 + (i-1)*(L+9)      L+1  item i: key characters and a zero byte
// In memory the items sit in fixed 49-byte slots: item i at 6 + (i-1)*49.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/le.h"
#include "engine/record_store.h"

namespace engine {

constexpr uint32_t kPageHeader = 6;
constexpr uint32_t kItemSlot = kMaxKeyLength + 9;  // 49
constexpr uint32_t kKeyBytes = kMaxKeyLength + 1;  // 41
static_assert(kPageHeader + kMaxItems * kItemSlot == 3044);

// Accessors of the in-memory form. Items are numbered from 1.
inline uint16_t ItemCount(const uint8_t* page) { return GetU16(page); }
inline void SetItemCount(uint8_t* page, uint16_t n) { PutU16(page, n); }
inline int32_t LeftChild(const uint8_t* page) { return GetI32(page + 2); }
inline void SetLeftChild(uint8_t* page, int32_t c) { PutI32(page + 2, c); }
inline uint8_t* Item(uint8_t* page, int i) { return page + kPageHeader + (i - 1) * kItemSlot; }
inline const uint8_t* Item(const uint8_t* page, int i) {
  return page + kPageHeader + (i - 1) * kItemSlot;
}
inline int32_t ItemRef(const uint8_t* item) { return GetI32(item); }
inline void SetItemRef(uint8_t* item, int32_t r) { PutI32(item, r); }
inline int32_t ItemChild(const uint8_t* item) { return GetI32(item + 4); }
inline void SetItemChild(uint8_t* item, int32_t c) { PutI32(item + 4, c); }
inline uint8_t* ItemKey(uint8_t* item) { return item + 8; }
inline const uint8_t* ItemKey(const uint8_t* item) { return item + 8; }

// Moves items 2..count between the 49-byte slots and L + 9-byte slots.
void PackItems(uint8_t* page, int keyLength);
void UnpackItems(uint8_t* page, int keyLength);
// Bytes written for a page of count items: count * (L + 9) + 6.
inline uint32_t PackedSize(int count, int keyLength) {
  return static_cast<uint32_t>(count) * (keyLength + 9) + kPageHeader;
}

}  // namespace engine
