// The EMSHeap's mapping: MapBlock through the frame table and the frame
// order (the four physical pages used least recently first, a large block
// in an aligned pair), in the frame or by address, and the eight mapping
// contexts.
#include "ems/ems_driver.h"
#include "ems/ems_heap.h"
#include "ems/ems_heap_parts.h"
#include "ems/ems_heap_state.h"

namespace ems {

using namespace heap_parts;

namespace {

uint16_t FrameKey(uint8_t handleIndex, uint8_t page) {
  return static_cast<uint16_t>(page * kUnitsPerPage + handleIndex);
}

int FindInFrame(uint16_t key) {
  for (int p = 0; p < 4; ++p) {
    if (HeapState.frameTable[p] == key) return p;
  }
  return kNotFound;
}

uint8_t LeastRecent() { return (HeapState.frameOrder >> 6) & 3; }

// Touching physical page p makes it the most recent; the other three keep
// their order.
void Touch(int p) {
  uint8_t order = static_cast<uint8_t>(p);
  int shift = 2;
  for (int field = 0; field < 4; ++field) {
    int q = (HeapState.frameOrder >> (2 * field)) & 3;
    if (q == p) continue;
    order = static_cast<uint8_t>(order | q << shift);
    shift += 2;
  }
  HeapState.frameOrder = order;
}

// Shows a heap page in physical page p and records it; error `code` on failure.
bool ShowHeapPage(uint8_t handleIndex, uint8_t page, int p, int code,
                  platform::EmsShowing how = platform::EmsShowing::kInFrame) {
  if (!EmsMap(Block(handleIndex).handle, page, static_cast<uint8_t>(p), how)) {
    HeapState.frameTable[p] = 0;
    HeapError(code);
    return false;
  }
  HeapState.frameTable[p] = FrameKey(handleIndex, page);
  return true;
}

uint8_t* PhysicalPage(int p) { return HeapState.frameAddress + p * kHeapPageSize; }

uint8_t* MapLarge(uint32_t reference) {
  uint8_t secondHandle = ReferenceByte(reference, 0);
  uint8_t firstHandle = ReferenceByte(reference, 1);
  uint8_t firstPage = ReferenceByte(reference, 2);
  uint8_t secondPage = ReferenceByte(reference, 3);
  if (!ValidPage(firstHandle, firstPage) || !ValidPage(secondHandle, secondPage)) {
    HeapError(kErrMapPage);
    return nullptr;
  }
  int first = FindInFrame(FrameKey(firstHandle, firstPage));
  int second = FindInFrame(FrameKey(secondHandle, secondPage));
  if (first != kNotFound && second != kNotFound) {
    if (second != first + 1) {
      HeapError(kErrPagesApart);
      return nullptr;
    }
    if (first % 2 != 0) {
      HeapError(kErrFirstPageOdd);
      return nullptr;
    }
  } else if (first != kNotFound) {
    if (first % 2 != 0) {
      HeapError(kErrFirstPageOdd);
      return nullptr;
    }
    second = first + 1;
    if (!ShowHeapPage(secondHandle, secondPage, second, kErrMapSecondPage)) return nullptr;
  } else if (second != kNotFound) {
    if (second % 2 == 0) {
      HeapError(kErrFirstPageOdd);
      return nullptr;
    }
    first = second - 1;
    if (!ShowHeapPage(firstHandle, firstPage, first, kErrMapFirstPage)) return nullptr;
  } else {
    first = LeastRecent() & 2;
    second = first + 1;
    if (!ShowHeapPage(firstHandle, firstPage, first, kErrMapPairFirst)) return nullptr;
    if (!ShowHeapPage(secondHandle, secondPage, second, kErrMapPairSecond)) return nullptr;
  }
  Touch(second);
  Touch(first);
  // Both pages in the frame, where a page found in the frame table may have
  // been shown by address.
  platform::EmsWindowPage(first, platform::EmsShowing::kInFrame);
  platform::EmsWindowPage(second, platform::EmsShowing::kInFrame);
  return PhysicalPage(first);
}

}  // namespace

uint8_t* MapBlock(uint32_t reference, platform::EmsShowing how) {
  if (!HeapState.present) return nullptr;
  if (ReferenceByte(reference, 1) != 0) return MapLarge(reference);
  uint8_t handleIndex = ReferenceByte(reference, 0);
  uint8_t first = ReferenceByte(reference, 2);
  uint8_t page = ReferenceByte(reference, 3);
  if (!ValidPage(handleIndex, page)) {
    HeapError(kErrMapPage);
    return nullptr;
  }
  int p = FindInFrame(FrameKey(handleIndex, page));
  if (p == kNotFound) {
    p = LeastRecent();
    Touch(p);
    if (!ShowHeapPage(handleIndex, page, p, kErrMapPage, how)) return nullptr;
  } else {
    Touch(p);
  }
  // Where the page's bytes are, shown as asked (a page found in the frame
  // table may be shown the other way). A manager that no longer shows the
  // page there leaves the frame address, as it was before.
  uint8_t* const bytes = platform::EmsWindowPage(p, how);
  return (bytes != nullptr ? bytes : PhysicalPage(p)) + first * kUnitSize;
}

uint8_t SaveContext() {
  if (!HeapState.present) return kNoContext;
  for (int i = 1; i <= kBlockHandles; ++i) {
    HeapHandleRecord& rec = Block(i);
    if (rec.saved) continue;
    if (!EmsSaveMap(rec.handle)) {
      HeapError(kErrContextSave);
      return kNoContext;
    }
    rec.saved = true;
    for (int p = 0; p < 4; ++p) rec.frameTable[p] = HeapState.frameTable[p];
    rec.frameOrder = HeapState.frameOrder;
    return static_cast<uint8_t>(i);
  }
  HeapError(kErrNoContextSlot);
  return kNoContext;
}

void RestoreContext(uint8_t slot) {
  if (!HeapState.present) return;
  if (slot < 1 || slot > kBlockHandles) {
    HeapError(kErrContextRestore);
    return;
  }
  HeapHandleRecord& rec = Block(slot);
  if (!EmsRestoreMap(rec.handle)) {
    HeapError(kErrContextRestore);
    return;
  }
  rec.saved = false;
  for (int p = 0; p < 4; ++p) HeapState.frameTable[p] = rec.frameTable[p];
  HeapState.frameOrder = rec.frameOrder;
}

}  // namespace ems
