// The order of all trees (CompareKeys), the search within one index page and
// the conversions between length-prefixed and zero-terminated keys.
#include <cstring>

#include "engine/btree.h"
#include "engine/key_order.h"

namespace engine {

namespace {

// The characters of a search key before its zero byte (at most 40).
int SearchKeyLength(const uint8_t* searchKey) {
  int n = 0;
  while (n < kMaxKeyLength && searchKey[n] != 0) ++n;
  return n;
}

// CompareKeys for a search key of n characters.
int CompareWithLength(const uint8_t* searchKey, int n, const uint8_t* entryKey, RecRef a,
                      RecRef b, bool duplicates) {
  // memcmp compares as unsigned bytes, as the order wants.
  const int c = std::memcmp(searchKey, entryKey, static_cast<size_t>(n));
  if (c != 0) return c > 0 ? 1 : -1;
  if (entryKey[n] != 0) return -1;
  if (!duplicates) return 0;
  const int32_t difference =
      static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
  return (difference > 0) - (difference < 0);
}

}  // namespace

// Bytewise and unsigned; a prefix sorts before its extensions. With
// duplicates allowed, equal key strings are ordered by the sign of the
// 32-bit difference of the references (computed with wrap-around, as the
// 32-bit subtraction does).
int CompareKeys(const uint8_t* searchKey, const uint8_t* entryKey, RecRef a, RecRef b,
                bool duplicates) {
  return CompareWithLength(searchKey, SearchKeyLength(searchKey), entryKey, a, b, duplicates);
}

std::string KeyText(const uint8_t* entryKey) {
  size_t n = 0;
  while (n < static_cast<size_t>(kMaxKeyLength) && entryKey[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(entryKey), n);
}

namespace inner {

// lo = 1, hi = count; halve until hi < lo. Equality makes lo - hi = 2. A
// page of 0 items is not searched at all (the loop tests before its first
// round), so no item outside the page is ever compared.
PageSearch SearchPage(const uint8_t* page, const uint8_t* key, RecRef recRef,
                      bool duplicates) {
  const int n = SearchKeyLength(key);
  int lo = 1;
  int hi = ItemCount(page);
  int mid = 0;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    const uint8_t* item = Item(page, mid);
    const int c = CompareWithLength(key, n, ItemKey(item), recRef, ItemRef(item), duplicates);
    if (c <= 0) hi = mid - 1;
    if (c >= 0) lo = mid + 1;
  }
  PageSearch result;
  result.hi = hi;
  result.mid = mid;
  result.found = lo - hi == 2;
  return result;
}

void MakeSearchKey(std::string_view key, uint8_t out[kKeyBytes]) {
  std::memset(out, 0, kKeyBytes);
  const size_t n = key.size() < static_cast<size_t>(kMaxKeyLength) ? key.size()
                                                                   : kMaxKeyLength;
  std::memcpy(out, key.data(), n);
}

}  // namespace inner

}  // namespace engine
