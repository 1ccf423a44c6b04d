// Packing and unpacking of index pages: between the in-memory form (items in
// fixed 49-byte slots) and the on-disk form (items of L + 9 bytes), in place.
#include "engine/index_page.h"

#include <algorithm>
#include <array>
#include <utility>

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

// Items 2..count moved between the 49-byte slots and slots of kPacked =
// L + 9 bytes, in the order that never overwrites an item before it is
// moved (first to last when packing, last to first when unpacking). The item
// size is a constant of each instance: an item is loaded whole into
// registers, in chunks that may overlap, before any of it is stored, so that
// a move is a few loads and stores, whatever the overlap of its two places,
// and nothing goes through memory in between.
template <uint32_t kChunk>
struct Chunk {
  uint8_t bytes[kChunk];
};

template <uint32_t kChunk>
inline Chunk<kChunk> Load(const uint8_t* from) {
  Chunk<kChunk> c;
  std::memcpy(c.bytes, from, kChunk);
  return c;
}

template <uint32_t kChunk>
inline void Store(uint8_t* to, const Chunk<kChunk>& c) {
  std::memcpy(to, c.bytes, kChunk);
}

template <uint32_t kPacked>
inline void MoveItem(uint8_t* to, const uint8_t* from) {
  static_assert(kPacked >= 8 && kPacked <= 48);
  if constexpr (kPacked <= 16) {
    const auto a = Load<8>(from);
    const auto b = Load<8>(from + kPacked - 8);
    Store(to, a);
    Store(to + kPacked - 8, b);
  } else if constexpr (kPacked <= 32) {
    const auto a = Load<16>(from);
    const auto b = Load<16>(from + kPacked - 16);
    Store(to, a);
    Store(to + kPacked - 16, b);
  } else {
    const auto a = Load<16>(from);
    const auto b = Load<16>(from + 16);
    const auto c = Load<16>(from + kPacked - 16);
    Store(to, a);
    Store(to + 16, b);
    Store(to + kPacked - 16, c);
  }
}

template <uint32_t kPacked>
void MoveItems(uint8_t* page, int count, bool pack) {
  uint8_t* const items = page + kPageHeader;
  if (pack) {
    for (int i = 2; i <= count; ++i) {
      MoveItem<kPacked>(items + (i - 1) * kPacked, items + (i - 1) * kItemSlot);
    }
  } else {
    for (int i = count; i >= 2; --i) {
      MoveItem<kPacked>(items + (i - 1) * kItemSlot, items + (i - 1) * kPacked);
    }
  }
}

// Items 2..count from the packed form at `from` into their 49-byte slots of
// page (another buffer).
template <uint32_t kPacked>
void CopyItemsOut(const uint8_t* from, uint8_t* page, int count) {
  const uint8_t* const packed = from + kPageHeader;
  uint8_t* const items = page + kPageHeader;
  for (int i = 2; i <= count; ++i) {
    MoveItem<kPacked>(items + (i - 1) * kItemSlot, packed + (i - 1) * kPacked);
  }
}

using ItemCopier = void (*)(const uint8_t* from, uint8_t* page, int count);
template <size_t... L>
constexpr std::array<ItemCopier, sizeof...(L)> MakeCopiers(std::index_sequence<L...>) {
  return {&CopyItemsOut<static_cast<uint32_t>(L) + 1 + 9>...};
}
constexpr auto kCopiers = MakeCopiers(std::make_index_sequence<kMaxKeyLength - 1>());

using ItemMover = void (*)(uint8_t* page, int count, bool pack);

// One mover per usable key length 1..39 (a key of 40 needs no move).
template <size_t... L>
constexpr std::array<ItemMover, sizeof...(L)> MakeMovers(std::index_sequence<L...>) {
  return {&MoveItems<static_cast<uint32_t>(L) + 1 + 9>...};
}
constexpr auto kMovers = MakeMovers(std::make_index_sequence<kMaxKeyLength - 1>());

void Move(uint8_t* page, int keyLength, bool pack) {
  if (!UsableLength(keyLength) || keyLength == kMaxKeyLength) return;
  kMovers[static_cast<size_t>(keyLength - 1)](page, MovableItems(page), pack);
}

}  // namespace

void PackItems(uint8_t* page, int keyLength) { Move(page, keyLength, true); }

void UnpackItems(uint8_t* page, int keyLength) { Move(page, keyLength, false); }

void UnpackItemsFrom(const uint8_t* packed, uint32_t size, uint8_t* page, int keyLength) {
  const int count = MovableItems(packed);
  // A page whose items are not all in its bytes, or a key length without
  // a packed form: as a copy and an unpack in place.
  if (!UsableLength(keyLength) || keyLength == kMaxKeyLength ||
      PackedSize(count, keyLength) > size) {
    std::memcpy(page, packed, size);
    UnpackItems(page, keyLength);
    return;
  }
  std::memcpy(page, packed, kPageHeader + (count > 0 ? PackedItemSize(keyLength) : 0));
  kCopiers[static_cast<size_t>(keyLength - 1)](packed, page, count);
}

}  // namespace engine
