// Marks of the address sanitizer on memory that this program manages itself
// (the emulated heap's arena, the expanded-memory page frame): bytes that
// hold no live object are poisoned, so that a read or write of them is
// reported as it would be for an ordinary allocation. Without the address
// sanitizer every call here does nothing and costs nothing.
//
// The sanitizer tracks memory in 8-byte granules: a granule can be wholly
// addressable, addressable in its first k bytes only, or not at all. So a
// region can be unpoisoned to any end, but poisoned only from an 8-byte
// boundary or from the end of an addressable prefix of its granule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(CORVANE_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace platform {

#if defined(CORVANE_ADDRESS_SANITIZER)
constexpr bool kAddressSanitizer = true;

inline void PoisonRegion(const void* p, size_t size) {
  __asan_poison_memory_region(p, size);
}
inline void UnpoisonRegion(const void* p, size_t size) {
  __asan_unpoison_memory_region(p, size);
}
inline bool AddressPoisoned(const void* p) { return __asan_address_is_poisoned(p) != 0; }
// Reads size bytes at p without the sanitizer's check: for the rare read the
// system makes on purpose in memory already given back.
__attribute__((no_sanitize("address"))) inline void ReadUnchecked(const void* p, void* out,
                                                                  size_t size) {
  const volatile uint8_t* from = static_cast<const volatile uint8_t*>(p);
  uint8_t* to = static_cast<uint8_t*>(out);
  for (size_t i = 0; i < size; ++i) to[i] = from[i];
}
#else
constexpr bool kAddressSanitizer = false;

inline void PoisonRegion(const void*, size_t) {}
inline void UnpoisonRegion(const void*, size_t) {}
inline bool AddressPoisoned(const void*) { return false; }
inline void ReadUnchecked(const void* p, void* out, size_t size) { std::memcpy(out, p, size); }
#endif

}  // namespace platform
