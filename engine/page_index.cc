// The index of the pages the pool holds: from a page's identity (its store,
// key number and page number) to the descriptor of the buffer that holds it,
// so that a lookup costs the same whatever the pool's size. The ring keeps
// the recency order; the index only finds. Its table lives in ordinary
// memory, in the pool's state (page_pool.h), and is rebuilt from the ring
// when the pool changes size or the table fills up.
#include <algorithm>
#include <bit>

#include "engine/page_pool.h"

namespace engine {

namespace {

constexpr uint32_t kMinEntries = 16;
// At most half of the table is in use, so that a probe ends soon; a table
// of four entries per buffer needs a rebuild only when entries go stale
// (a buffer let go by hand, outside the pool's functions).
constexpr uint32_t kEntriesPerBuffer = 4;

PageDescriptor* At(uint32_t ref) { return platform::FarAs<PageDescriptor>(ref); }

bool Holds(const PageDescriptor* d, uint32_t owner, int32_t pageNumber, int keyNumber) {
  return d->owner == owner && d->owner != 0 && d->pageNumber == pageNumber &&
         d->keyNumber == keyNumber;
}

uint32_t Home(uint32_t owner, int32_t pageNumber, int keyNumber) {
  uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(pageNumber)) * 0x9E3779B97F4A7C15u;
  h ^= (static_cast<uint64_t>(owner) << 16 | static_cast<uint16_t>(keyNumber)) * 0xC2B2AE3D27D4EB4Fu;
  return static_cast<uint32_t>(h >> 32 ^ h);
}

uint32_t Mask() { return static_cast<uint32_t>(Pool.index.size()) - 1; }

// The entry of the identity, or the empty entry where it would go (the
// table is never full).
uint32_t Probe(uint32_t owner, int32_t pageNumber, int keyNumber) {
  const uint32_t mask = Mask();
  for (uint32_t i = Home(owner, pageNumber, keyNumber) & mask;; i = (i + 1) & mask) {
    const PageIndexEntry& e = Pool.index[i];
    if (e.descriptor == 0 ||
        (e.pageNumber == pageNumber && e.owner == owner && e.keyNumber == keyNumber)) {
      return i;
    }
  }
}

void Enter(PageDescriptor* d) {
  const uint32_t ref = platform::FarRef(d);
  PageIndexEntry& e = Pool.index[Probe(d->owner, d->pageNumber, d->keyNumber)];
  if (e.descriptor == 0) {
    e.owner = d->owner;
    e.pageNumber = d->pageNumber;
    e.keyNumber = d->keyNumber;
    ++Pool.indexUsed;
  } else if (e.descriptor != ref && Holds(At(e.descriptor), d->owner, d->pageNumber, d->keyNumber)) {
    Pool.indexShared = true;
  }
  e.descriptor = ref;
}

// Removes entry i, moving later entries of its run back so that every
// probe still reaches its entry.
void Erase(uint32_t i) {
  const uint32_t mask = Mask();
  for (uint32_t j = (i + 1) & mask; Pool.index[j].descriptor != 0; j = (j + 1) & mask) {
    const PageIndexEntry& e = Pool.index[j];
    const uint32_t home = Home(e.owner, e.pageNumber, e.keyNumber) & mask;
    // An entry whose home lies cyclically in (i, j] stays where it is.
    const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    Pool.index[i] = e;
    i = j;
  }
  Pool.index[i] = PageIndexEntry{};
  --Pool.indexUsed;
}

// Every buffer that holds a page, entered into a new table of the given
// size.
void Rebuild(uint32_t entries) {
  Pool.index.assign(entries, PageIndexEntry{});
  Pool.indexUsed = 0;
  Pool.indexShared = false;
  PageDescriptor* d = HeadDescriptor();
  for (uint16_t i = 0; d != nullptr && i < Pool.pageCount; ++i) {
    if (d->owner != 0) Enter(d);
    d = At(d->next);
  }
}

// The walk of the ring from the most recent buffer to the least recent.
PageDescriptor* WalkRing(uint32_t owner, int32_t pageNumber, int keyNumber) {
  PageDescriptor* head = HeadDescriptor();
  if (head == nullptr) return nullptr;
  // The ring's links are references into the one heap arena that holds the
  // head too: the walk turns them into addresses relative to the head's
  // (the links are the pool's own, checked when they were made).
  uint8_t* const headAddress = reinterpret_cast<uint8_t*>(head);
  const int64_t headRef = platform::FarRef(head);
  const auto linked = [&](uint32_t ref) {
    return reinterpret_cast<PageDescriptor*>(headAddress + (static_cast<int64_t>(ref) - headRef));
  };
  PageDescriptor* d = linked(head->next);
  for (uint16_t i = 0; i < Pool.pageCount; ++i) {
    if (d->pageNumber == pageNumber && d->keyNumber == keyNumber && d->owner == owner) return d;
    d = linked(d->next);
  }
  return nullptr;
}

}  // namespace

void IndexHeldPage(PageDescriptor* descriptor) {
  if (Pool.pageCount == 0 || descriptor->owner == 0) return;
  const uint32_t entries =
      std::max(kMinEntries, std::bit_ceil(static_cast<uint32_t>(Pool.pageCount) * kEntriesPerBuffer));
  if (Pool.index.size() != entries || (Pool.indexUsed + 1) * 2 > entries) {
    Rebuild(entries);  // enters this buffer's page too
    return;
  }
  Enter(descriptor);
}

void UnindexHeldPage(PageDescriptor* descriptor) {
  if (Pool.index.empty() || descriptor->owner == 0) return;
  const uint32_t i = Probe(descriptor->owner, descriptor->pageNumber, descriptor->keyNumber);
  if (Pool.index[i].descriptor == platform::FarRef(descriptor)) Erase(i);
}

PageDescriptor* FindHeldPage(uint32_t owner, int32_t pageNumber, int keyNumber) {
  if (Pool.index.empty() || Pool.indexShared) return WalkRing(owner, pageNumber, keyNumber);
  const PageIndexEntry& e = Pool.index[Probe(owner, pageNumber, keyNumber)];
  if (e.descriptor == 0) return nullptr;
  PageDescriptor* d = At(e.descriptor);
  return Holds(d, owner, pageNumber, keyNumber) ? d : nullptr;
}

void ResetPageIndex() {
  Pool.index.clear();
  Pool.index.shrink_to_fit();
  Pool.indexUsed = 0;
  Pool.indexShared = false;
}

}  // namespace engine
