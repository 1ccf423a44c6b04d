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

// The page's fields: item count and leftmost child, then the items; an
// item's fields: RecRef, child page, key. An item on disk takes L + 9
// bytes (RecRef, child, the key and its zero byte).
constexpr uint32_t kItemCountAt = 0;
constexpr uint32_t kLeftChildAt = 2;
constexpr uint32_t kPageHeader = 6;
constexpr uint32_t kItemRefAt = 0;
constexpr uint32_t kItemChildAt = 4;
constexpr uint32_t kItemKeyAt = 8;
constexpr uint32_t kItemFixedBytes = 9;
constexpr uint32_t PackedItemSize(int keyLength) {
  return static_cast<uint32_t>(keyLength) + kItemFixedBytes;
}
constexpr uint32_t kItemSlot = PackedItemSize(kMaxKeyLength);  // 49
static_assert(kItemSlot == 49);
constexpr uint32_t kKeyBytes = kMaxKeyLength + 1;  // 41
static_assert(kPageHeader + kMaxItems * kItemSlot == 3044);
// Page size on disk of a key of length L (a page of 62 items): 62 * L + 564,
// the page size of its key header.
constexpr uint32_t PageSizeFor(int keyLength) {
  constexpr uint32_t items = kMaxItems;
  return kPageHeader + items * kItemFixedBytes + items * static_cast<uint32_t>(keyLength);
}
static_assert(PageSizeFor(kMaxKeyLength) == kPageHeader + kMaxItems * kItemSlot);
static_assert(PageSizeFor(0) == 564 && PageSizeFor(1) - PageSizeFor(0) == 62);

// Accessors of the in-memory form. Items are numbered from 1.
inline uint16_t ItemCount(const uint8_t* page) { return GetU16(page + kItemCountAt); }
inline void SetItemCount(uint8_t* page, uint16_t n) { PutU16(page + kItemCountAt, n); }
inline int32_t LeftChild(const uint8_t* page) { return GetI32(page + kLeftChildAt); }
inline void SetLeftChild(uint8_t* page, int32_t c) { PutI32(page + kLeftChildAt, c); }
inline uint8_t* Item(uint8_t* page, int i) { return page + kPageHeader + (i - 1) * kItemSlot; }
inline const uint8_t* Item(const uint8_t* page, int i) {
  return page + kPageHeader + (i - 1) * kItemSlot;
}
inline int32_t ItemRef(const uint8_t* item) { return GetI32(item + kItemRefAt); }
inline void SetItemRef(uint8_t* item, int32_t r) { PutI32(item + kItemRefAt, r); }
inline int32_t ItemChild(const uint8_t* item) { return GetI32(item + kItemChildAt); }
inline void SetItemChild(uint8_t* item, int32_t c) { PutI32(item + kItemChildAt, c); }
inline uint8_t* ItemKey(uint8_t* item) { return item + kItemKeyAt; }
inline const uint8_t* ItemKey(const uint8_t* item) { return item + kItemKeyAt; }
// The child of item i; item 0 stands for the leftmost child.
inline int32_t ChildOf(const uint8_t* page, int i) {
  return i == 0 ? LeftChild(page) : ItemChild(Item(page, i));
}

// Moves items 2..count between the 49-byte slots and L + 9-byte slots.
void PackItems(uint8_t* page, int keyLength);
void UnpackItems(uint8_t* page, int keyLength);
// The page whose size bytes on disk are at packed, in its in-memory form in
// page: its item count, leftmost child and items as UnpackItems gives them
// after the size bytes are copied to page; the bytes of page after its
// items, and after each item in its slot, are left as they were.
void UnpackItemsFrom(const uint8_t* packed, uint32_t size, uint8_t* page, int keyLength);
// Bytes written for a page of count items: count * (L + 9) + 6.
inline uint32_t PackedSize(int count, int keyLength) {
  return static_cast<uint32_t>(count) * PackedItemSize(keyLength) + kPageHeader;
}

}  // namespace engine
