// The EMSHeap's allocation: AllocBlock (a block of at most a page from one
// run, a larger one from a whole free page and the start of another run,
// asking the failure hook when none fits) and FreeBlock with the merging of
// neighbouring runs.
#include "ems/ems_heap.h"
#include "ems/ems_heap_parts.h"
#include "ems/ems_heap_state.h"

namespace ems {

using namespace heap_parts;

namespace {

// The units that hold a block of `bytes` bytes.
uint32_t UnitsFor(uint32_t bytes) { return (bytes + kUnitSize - 1) / kUnitSize; }

int FindRun(uint32_t units) {
  for (uint16_t i = 0; i < HeapState.entryCount; ++i) {
    if (RunUnits(Entry(i)) >= units) return i;
  }
  return kNotFound;
}

// A block of at most one page: the last units of the run at entry i.
uint32_t CarveSmall(uint16_t i, uint32_t units) {
  uint8_t* e = Entry(i);
  uint8_t handleIndex = e[kEntryHandle];
  uint8_t page = e[kEntryPage];
  uint32_t runUnits = RunUnits(e);
  uint8_t first = static_cast<uint8_t>(e[kEntryFirstUnit] + runUnits - units);
  if (runUnits == units) {
    RemoveEntry(i);
  } else {
    e[kEntryUnitsMinusOne] = static_cast<uint8_t>(runUnits - units - 1);
  }
  return MakeReference(handleIndex, 0, first, page);
}

// A block larger than a page: a whole free page, then the rest from the
// start of another run. False when no such pair exists.
bool FindLarge(uint32_t units, int* whole, int* rest) {
  *whole = kNotFound;
  for (uint16_t i = 0; i < HeapState.entryCount; ++i) {
    if (RunUnits(Entry(i)) == kUnitsPerPage) {
      *whole = i;
      break;
    }
  }
  if (*whole == kNotFound) return false;
  uint32_t restUnits = units - kUnitsPerPage;
  for (uint16_t i = 0; i < HeapState.entryCount; ++i) {
    if (i == *whole) continue;
    const uint8_t* e = Entry(i);
    if (e[kEntryFirstUnit] == 0 && RunUnits(e) >= restUnits) {
      *rest = i;
      return true;
    }
  }
  return false;
}

uint32_t CarveLarge(uint16_t whole, uint16_t rest, uint32_t units) {
  uint8_t* w = Entry(whole);
  uint8_t* r = Entry(rest);
  uint8_t firstHandle = w[kEntryHandle];
  uint8_t firstPage = w[kEntryPage];
  uint8_t secondHandle = r[kEntryHandle];
  uint8_t secondPage = r[kEntryPage];
  uint32_t restUnits = units - kUnitsPerPage;
  uint32_t runUnits = RunUnits(r);
  // The whole-page entry goes first. When the other run was the last entry,
  // that removal moves it into the whole page's place, and it is followed
  // there.
  if (rest == HeapState.entryCount - 1) rest = whole;
  RemoveEntry(whole);
  if (runUnits == restUnits) {
    RemoveEntry(rest);
  } else {
    r = Entry(rest);
    r[kEntryFirstUnit] = static_cast<uint8_t>(restUnits);
    r[kEntryUnitsMinusOne] = static_cast<uint8_t>(runUnits - restUnits - 1);
  }
  return MakeReference(secondHandle, firstHandle, firstPage, secondPage);
}

}  // namespace

uint32_t AllocBlock(uint16_t size) {
  if (size == 0 || !HeapState.present) return 0;
  uint32_t units = UnitsFor(size);
  FreeTableScope scope;
  if (!scope.entered()) return 0;
  for (;;) {
    if (units <= kUnitsPerPage) {
      int i = FindRun(units);
      if (i != kNotFound) return CarveSmall(static_cast<uint16_t>(i), units);
    } else {
      int whole, rest;
      if (FindLarge(units, &whole, &rest)) {
        return CarveLarge(static_cast<uint16_t>(whole), static_cast<uint16_t>(rest), units);
      }
    }
    if (AllocationFailureHookProc == nullptr) return 0;
    bool wasInside = HeapState.insideFailureHook;
    HeapState.insideFailureHook = true;
    int answer = AllocationFailureHookProc(size);
    HeapState.insideFailureHook = wasInside;
    if (answer == 0) {
      HeapError(kErrAllocationRefused);
      return 0;
    }
    if (answer != 2) return 0;
  }
}

void FreeBlock(uint32_t reference, uint16_t size) {
  if (size == 0 || !HeapState.present) return;
  FreeTableScope scope;
  if (!scope.entered()) return;
  uint32_t bytes = size;
  bool large = bytes > kHeapPageSize;
  uint8_t firstHandle = ReferenceByte(reference, 1);
  uint8_t firstPage = ReferenceByte(reference, 2);
  if (large) {
    // The rest is a block of size - 16384 bytes at unit 0 of the second page.
    bytes -= kHeapPageSize;
    reference = MakeReference(ReferenceByte(reference, 0), 0, 0, ReferenceByte(reference, 3));
  }
  uint8_t handleIndex = ReferenceByte(reference, 0);
  uint8_t first = ReferenceByte(reference, 2);
  uint8_t page = ReferenceByte(reference, 3);
  uint32_t units = UnitsFor(bytes);
  uint32_t end = first + units;
  // Every part is checked before the table changes, so that a bad reference
  // never leaves runs outside the heap's pages.
  if ((large && !ValidPage(firstHandle, firstPage)) || ReferenceByte(reference, 1) != 0 ||
      !ValidPage(handleIndex, page) || end > kUnitsPerPage) {
    HeapError(kErrInvalidReference);
    return;
  }
  if (large && !AppendEntry(0, firstPage, kUnitsPerPage, firstHandle)) return;
  auto samePage = [&](const uint8_t* e) {
    return e[kEntryHandle] == handleIndex && e[kEntryPage] == page;
  };
  int above = kNotFound;
  if (end < kUnitsPerPage) {
    for (uint16_t i = 0; i < HeapState.entryCount; ++i) {
      uint8_t* e = Entry(i);
      if (samePage(e) && e[kEntryFirstUnit] == end) {
        e[kEntryFirstUnit] = first;
        e[kEntryUnitsMinusOne] = static_cast<uint8_t>(RunUnits(e) + units - 1);
        above = i;
        break;
      }
    }
  }
  int below = kNotFound;
  if (first > 0) {
    for (uint16_t i = 0; i < HeapState.entryCount; ++i) {
      uint8_t* e = Entry(i);
      if (samePage(e) && e[kEntryFirstUnit] + RunUnits(e) == first) {
        uint32_t joined = above != kNotFound ? RunUnits(Entry(above)) : units;
        e[kEntryUnitsMinusOne] = static_cast<uint8_t>(RunUnits(e) + joined - 1);
        below = i;
        break;
      }
    }
  }
  if (below != kNotFound && above != kNotFound) {
    RemoveEntry(static_cast<uint16_t>(above));
  } else if (below == kNotFound && above == kNotFound) {
    AppendEntry(first, page, static_cast<uint16_t>(units), handleIndex);
  }
}

}  // namespace ems
