// The emulated real-mode heap: one arena of 8-byte granules, a free list
// sorted by address, first fit, and freed blocks merged with both
// neighbours. Far references are offsets from the arena base plus 8, so
// that 0 stays nil.
//
// Invariant: the free blocks never overlap, never touch (touching blocks
// are merged at once), and each is a whole number of granules.
//
// Under the address sanitizer the arena is poisoned except for the bytes a
// caller asked for: free memory is poisoned, and so is the red zone after
// each block, which is the unused tail of the block's last granule (a
// 10-byte block is addressable in bytes 0..9, not 10..15). The red zone
// takes no memory of its own, so every answer of the heap (addresses, free
// memory, largest block) is the same with and without the sanitizer. A block
// followed by free memory is guarded beyond its end by that memory; a block
// whose request is a whole number of granules and that is followed directly
// by another live block has no red zone: a write past it lands in its
// neighbour unseen. The granule of the heap and that of the sanitizer are
// both 8 bytes and the arena is 16-byte aligned, so every block begins on a
// granule of the sanitizer and its poisoning is exact.
#include "platform/heap.h"

#include "platform/exit_chain.h"
#include "platform/platform_state.h"
#include "platform/poison.h"

#include <cstring>
#include <iterator>
#include <map>

namespace platform {

namespace heap_detail {
uint8_t* ArenaBase = nullptr;
uint32_t ArenaBytes = 0;
}  // namespace heap_detail

namespace {

// The runtime's error for a block handed back that the heap never gave out.
constexpr int kInvalidPointerOperation = 204;
using heap_detail::ArenaBase;
using heap_detail::ArenaBytes;
using heap_detail::kFarBias;

// The heap's program-wide state (its arena's base and size in heap_detail).
std::map<uint32_t, uint32_t> FreeBlocks;  // offset -> size, sorted by offset

// The size of the arena's allocation (one granule for an empty arena).
uint32_t AllocationBytes() { return ArenaBytes == 0 ? kHeapGranule : ArenaBytes; }

void EnsureArena() {
  if (ArenaBase == nullptr) HeapReset(kDefaultHeapSize);
}

}  // namespace

void HeapReset(uint32_t arenaBytes) {
  state_parts::ResetHeapArena();
  ArenaBytes = arenaBytes / kHeapGranule * kHeapGranule;
  ArenaBase = static_cast<uint8_t*>(
      ::operator new[](AllocationBytes(), std::align_val_t(16)));
  std::memset(ArenaBase, 0, AllocationBytes());
  PoisonRegion(ArenaBase, AllocationBytes());
  FreeBlocks.clear();
  if (ArenaBytes > 0) FreeBlocks.emplace(0, ArenaBytes);
}

// No arena, as at program start: the next use makes one of the default size.
void state_parts::ResetHeapArena() {
  if (ArenaBase != nullptr) {
    UnpoisonRegion(ArenaBase, AllocationBytes());
    ::operator delete[](ArenaBase, std::align_val_t(16));
  }
  ArenaBase = nullptr;
  ArenaBytes = 0;
  FreeBlocks.clear();
}

void* GetMem(uint32_t size) {
  EnsureArena();
  if (size == 0 || size > ArenaBytes) return nullptr;
  const uint32_t need = HeapRound(size);
  for (auto it = FreeBlocks.begin(); it != FreeBlocks.end(); ++it) {
    if (it->second < need) continue;
    const uint32_t offset = it->first;
    const uint32_t rest = it->second - need;
    FreeBlocks.erase(it);
    if (rest > 0) FreeBlocks.emplace(offset + need, rest);
    UnpoisonRegion(ArenaBase + offset, size);
    return ArenaBase + offset;
  }
  return nullptr;
}

void FreeMem(void* p, uint32_t size) {
  if (p == nullptr || size == 0) return;
  EnsureArena();
  const uint8_t* bytes = static_cast<const uint8_t*>(p);
  const uint32_t need = HeapRound(size);
  if (bytes < ArenaBase || size > ArenaBytes ||
      static_cast<uint64_t>(bytes - ArenaBase) + need > ArenaBytes ||
      (bytes - ArenaBase) % kHeapGranule != 0) {
    RuntimeError(kInvalidPointerOperation);
  }
  uint32_t offset = static_cast<uint32_t>(bytes - ArenaBase);
  uint32_t length = need;
  // The block must not overlap a free one (a block freed twice).
  auto next = FreeBlocks.lower_bound(offset);
  if (next != FreeBlocks.end() && next->first < offset + length) {
    RuntimeError(kInvalidPointerOperation);
  }
  if (next != FreeBlocks.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second > offset) RuntimeError(kInvalidPointerOperation);
    if (prev->first + prev->second == offset) {
      offset = prev->first;
      length += prev->second;
      FreeBlocks.erase(prev);
    }
  }
  if (next != FreeBlocks.end() && next->first == offset + length) {
    length += next->second;
    FreeBlocks.erase(next);
  }
  FreeBlocks.emplace(offset, length);
  PoisonRegion(bytes, need);
}

uint32_t MemAvail() {
  EnsureArena();
  uint32_t total = 0;
  for (const auto& [offset, size] : FreeBlocks) total += size;
  return total;
}

uint32_t MaxAvail() {
  EnsureArena();
  uint32_t largest = 0;
  for (const auto& [offset, size] : FreeBlocks) {
    if (size > largest) largest = size;
  }
  return largest;
}

uint32_t FarRef(const void* p) {
  if (p == nullptr) return 0;
  EnsureArena();
  const uint8_t* bytes = static_cast<const uint8_t*>(p);
  if (bytes < ArenaBase || bytes > ArenaBase + ArenaBytes) {
    RuntimeError(kInvalidPointerOperation);
  }
  return static_cast<uint32_t>(bytes - ArenaBase) + kFarBias;
}

void* heap_detail::FarPtrChecked(uint32_t ref) {
  if (ref == 0) return nullptr;
  EnsureArena();
  if (ref < kFarBias || ref - kFarBias > ArenaBytes) RuntimeError(kInvalidPointerOperation);
  return ArenaBase + (ref - kFarBias);
}

}  // namespace platform
