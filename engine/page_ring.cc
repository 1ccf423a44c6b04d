// The page pool's ring of descriptors: the pool state, the recency order
// (head = least recently used, head.next = most recently used) and the walks
// that reorder or clear the whole ring.
#include "engine/le.h"
#include "engine/page_pool.h"

namespace engine {

PagePoolState Pool;

namespace {

PageDescriptor* At(uint32_t ref) { return platform::FarAs<PageDescriptor>(ref); }

}  // namespace

PageDescriptor* HeadDescriptor() { return Pool.head ? At(Pool.head) : nullptr; }

PageDescriptor* DescriptorOf(const uint8_t* buffer) {
  return At(GetU32(buffer + kBackReferenceOffset));
}

void MoveToFront(PageDescriptor* descriptor) {
  PageDescriptor* head = HeadDescriptor();
  const uint32_t ref = platform::FarRef(descriptor);
  if (head->next == ref) return;
  if (descriptor == head) {
    // The ring turns by one: the old head becomes head.next.
    Pool.head = head->prev;
    return;
  }
  At(descriptor->next)->prev = descriptor->prev;
  At(descriptor->prev)->next = descriptor->next;
  descriptor->next = head->next;
  descriptor->prev = Pool.head;
  At(head->next)->prev = ref;
  head->next = ref;
}

void GatherFreeBuffers() {
  PageDescriptor* d = HeadDescriptor();
  for (uint16_t i = 0; d != nullptr && i < Pool.pageCount; ++i) {
    PageDescriptor* before = At(d->prev);
    if (d->owner != 0) MoveToFront(d);
    d = before;
  }
}

void ClearImagedFlags() {
  PageDescriptor* d = HeadDescriptor();
  for (uint16_t i = 0; d != nullptr && i < Pool.pageCount; ++i) {
    d->imaged = 0;
    d = At(d->next);
  }
}

}  // namespace engine
