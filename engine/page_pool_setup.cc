// Building the page pool at engine set-up (EMS buffers first, then
// conventional ones) and releasing it at shutdown.
#include <cstring>

#include "ems/ems_heap.h"
#include "engine/le.h"
#include "engine/page_pool.h"
#include "engine/status.h"

namespace engine {

namespace {

constexpr uint64_t kCapFlagValue = uint64_t{1} << 30;
constexpr uint16_t kUncappedLimit = 65535;

// The first descriptor becomes the head, pointing at itself; every later
// one goes just before the head (at the most recently used end).
void LinkDescriptor(PageDescriptor* d) {
  const uint32_t ref = platform::FarRef(d);
  if (Pool.head == 0) {
    d->next = ref;
    d->prev = ref;
    Pool.head = ref;
  } else {
    PageDescriptor* head = HeadDescriptor();
    d->next = Pool.head;
    d->prev = head->prev;
    platform::FarAs<PageDescriptor>(head->prev)->next = ref;
    head->prev = ref;
  }
  ++Pool.pageCount;
}

void PrepareBuffer(uint8_t* buffer, const PageDescriptor* d) {
  std::memset(buffer, 0, kPageBufferSize);
  PutU32(buffer + kBackReferenceOffset, platform::FarRef(d));
}

// Buffers in EMS blocks, with the allocation-failure hook cleared so that an
// exhausted EMS heap just gives no block.
void AllocateEmsBuffers(uint64_t heapToKeep, uint16_t wanted) {
  const ems::AllocationFailureHook savedHook = ems::AllocationFailureHookProc;
  ems::AllocationFailureHookProc = nullptr;
  while (platform::MemAvail() > heapToKeep + kDescriptorHeap &&
         platform::MaxAvail() >= kDescriptorHeap && Pool.pageCount < wanted) {
    const uint32_t block = ems::AllocBlock(kPageBufferSize);
    if (block == 0) break;
    PageDescriptor* d = platform::HeapNew<PageDescriptor>();
    uint8_t* buffer = d ? ems::MapBlock(block) : nullptr;
    if (buffer == nullptr) {
      platform::HeapDelete(d);
      ems::FreeBlock(block, kPageBufferSize);
      break;
    }
    d->location = block;
    d->inEms = 1;
    LinkDescriptor(d);
    PrepareBuffer(buffer, d);
  }
  ems::AllocationFailureHookProc = savedHook;
}

void AllocateConventionalBuffers(uint64_t heapToKeep, uint16_t limit) {
  while (platform::MemAvail() >= heapToKeep + kPageBufferSize + kDescriptorHeap &&
         platform::MaxAvail() >= kPageBufferSize && Pool.pageCount < limit) {
    void* buffer = platform::GetMem(kPageBufferSize);
    if (buffer == nullptr) break;
    if (platform::MaxAvail() < kDescriptorHeap) {
      platform::FreeMem(buffer, kPageBufferSize);
      break;
    }
    PageDescriptor* d = platform::HeapNew<PageDescriptor>();
    d->location = platform::FarRef(buffer);
    LinkDescriptor(d);
    PrepareBuffer(static_cast<uint8_t*>(buffer), d);
  }
}

}  // namespace

uint32_t AllocatePagePool(uint32_t heapToKeep, uint16_t emsPagesWanted) {
  Pool.pageCount = 0;
  Pool.head = 0;
  Pool.usesEms = false;
  ResetPageIndex();
  uint64_t keep = heapToKeep;
  const bool capped = keep >= kCapFlagValue;
  if (capped) keep -= kCapFlagValue;

  if (emsPagesWanted > 0 && ems::EMSHeapPresent()) {
    AllocateEmsBuffers(keep, emsPagesWanted);
  }
  const uint16_t inEms = Pool.pageCount;
  Pool.usesEms = inEms > 0;

  AllocateConventionalBuffers(keep, capped ? kMinPageBuffers : kUncappedLimit);

  const uint32_t result =
      static_cast<uint32_t>(Pool.pageCount - inEms) | (static_cast<uint32_t>(inEms) << 16);
  if (Pool.pageCount < kMinPageBuffers) {
    ReleasePagePool();
    Fail(kTooFewBuffers);
  }
  return result;
}

void ReleasePagePool() {
  PageDescriptor* head = HeadDescriptor();
  if (head != nullptr) {
    PageDescriptor* d = platform::FarAs<PageDescriptor>(head->prev);
    for (;;) {
      PageDescriptor* before = platform::FarAs<PageDescriptor>(d->prev);
      const bool last = d == head;
      if (d->inEms) {
        // A stopped EMS heap has already given its memory back.
        if (ems::EMSHeapPresent()) ems::FreeBlock(d->location, kPageBufferSize);
      } else {
        platform::FreeMem(platform::FarPtr(d->location), kPageBufferSize);
      }
      platform::HeapDelete(d);
      if (last) break;
      d = before;
    }
  }
  Pool.head = 0;
  Pool.pageCount = 0;
  Pool.usesEms = false;
  ResetPageIndex();
}

}  // namespace engine
