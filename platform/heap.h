// The emulated real-mode heap: one arena, allocated in 8-byte units, first
// fit, freed blocks merged with their neighbours. FreeMem takes the block's
// size, as DOS heaps do. Far references are 32-bit offsets into the arena.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

namespace platform {

constexpr uint32_t kHeapGranule = 8;
constexpr uint32_t kDefaultHeapSize = 512 * 1024;

// Rounds a request up to the heap's granularity.
constexpr uint32_t HeapRound(uint32_t size) {
  return (size + kHeapGranule - 1) / kHeapGranule * kHeapGranule;
}

// REQUIRES: no block of the old arena is still in use.
void HeapReset(uint32_t arenaBytes = kDefaultHeapSize);
// nullptr when no free block can hold size bytes (or size is 0).
void* GetMem(uint32_t size);
// REQUIRES: p came from GetMem with the same size.
void FreeMem(void* p, uint32_t size);
uint32_t MemAvail();  // total free bytes
uint32_t MaxAvail();  // largest free block

// Far references: 0 is nil; any other value names a byte of the arena.
uint32_t FarRef(const void* p);

namespace heap_detail {
// The arena as far references see it (the heap's own state, read here so
// that a far reference is resolved inline): its base, nil before its first
// use, and its size in bytes.
extern uint8_t* ArenaBase;
extern uint32_t ArenaBytes;
constexpr uint32_t kFarBias = 8;  // a far reference is the offset plus this
void* FarPtrChecked(uint32_t ref);  // makes the arena, or fails the program
}  // namespace heap_detail

inline void* FarPtr(uint32_t ref) {
  using namespace heap_detail;
  if (ref == 0) return nullptr;
  if (ArenaBase != nullptr && ref >= kFarBias && ref - kFarBias <= ArenaBytes) {
    return ArenaBase + (ref - kFarBias);
  }
  return FarPtrChecked(ref);
}
template <typename T>
T* FarAs(uint32_t ref) { return static_cast<T*>(FarPtr(ref)); }

// Typed helpers that construct / destroy an object in heap memory.
template <typename T>
T* HeapNew() {
  void* p = GetMem(sizeof(T));
  return p ? new (p) T() : nullptr;
}
// A trivially destructible object is not destroyed before its memory goes
// back: its last writes (a store's cleared tag, for instance) must stay in
// the arena, where later checks of a stale handle read them.
template <typename T>
void HeapDelete(T* p) {
  if (!p) return;
  if constexpr (!std::is_trivially_destructible_v<T>) p->~T();
  FreeMem(p, sizeof(T));
}

}  // namespace platform
