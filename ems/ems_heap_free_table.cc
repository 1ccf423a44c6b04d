// The EMSHeap's free table: the runs of free units, kept in the pages of
// the table handle and shown in the frame while the heap changes it; the
// entries, entering and leaving the table, building it at the start, and
// the list of runs for the tests.
#include "ems/ems_driver.h"
#include "ems/ems_heap.h"
#include "ems/ems_heap_parts.h"
#include "ems/ems_heap_state.h"

namespace ems {

namespace heap_parts {

namespace {

void SetEntry(uint16_t i, uint8_t firstUnit, uint8_t page, uint16_t units,
              uint8_t handleIndex) {
  uint8_t* e = Entry(i);
  e[kEntryFirstUnit] = firstUnit;
  e[kEntryPage] = page;
  e[kEntryUnitsMinusOne] = static_cast<uint8_t>(units - 1);
  e[kEntryHandle] = handleIndex;
}

}  // namespace

uint8_t* Entry(uint16_t i) { return HeapState.frameAddress + kEntrySize * i; }
uint16_t RunUnits(const uint8_t* e) { return e[kEntryUnitsMinusOne] + 1; }

// Removing an entry moves the last entry into its place.
void RemoveEntry(uint16_t i) {
  uint16_t last = HeapState.entryCount - 1;
  if (i != last) {
    uint8_t* from = Entry(last);
    uint8_t* to = Entry(i);
    for (uint32_t b = 0; b < kEntrySize; ++b) to[b] = from[b];
  }
  HeapState.entryCount = last;
}

// False (and nothing added) when the table is full.
bool AppendEntry(uint8_t firstUnit, uint8_t page, uint16_t units, uint8_t handleIndex) {
  if (HeapState.entryCount >= kMaxFreeEntries) return false;
  SetEntry(HeapState.entryCount, firstUnit, page, units, handleIndex);
  ++HeapState.entryCount;
  return true;
}

// Entering shows the free table in the frame, keeping the caller's mapping
// in the outer handle's save area; leaving puts the caller's mapping back.
// Both are skipped while the allocation-failure hook runs (the table is
// then already showing).
bool EnterFreeTable() {
  if (HeapState.insideFailureHook) return true;
  HeapHandleRecord& outer = Record(kOuterRecord);
  HeapHandleRecord& table = Record(kTableRecord);
  if (!EmsSaveMap(outer.handle)) {
    HeapError(kErrEnterSave);
    return false;
  }
  outer.saved = true;
  if (!EmsRestoreMap(table.handle)) {
    HeapError(kErrEnterRestore);
    // Abandoned: give the caller's mapping back so that the save areas stay
    // paired with their restores.
    if (EmsRestoreMap(outer.handle)) outer.saved = false;
    return false;
  }
  table.saved = false;
  return true;
}

void LeaveFreeTable() {
  if (HeapState.insideFailureHook) return;
  HeapHandleRecord& outer = Record(kOuterRecord);
  HeapHandleRecord& table = Record(kTableRecord);
  if (EmsSaveMap(table.handle)) {
    table.saved = true;
  } else {
    HeapError(kErrLeaveSave);
  }
  // The caller's mapping comes back even when the table's could not be kept.
  if (EmsRestoreMap(outer.handle)) {
    outer.saved = false;
  } else {
    HeapError(kErrLeaveRestore);
  }
}

// True when (handle index, logical page) names a page of the heap.
bool ValidPage(uint8_t handleIndex, uint8_t page) {
  return handleIndex >= 1 && handleIndex <= kBlockHandles &&
         page < Block(handleIndex).pages;
}

// Builds the free table in the frame: one whole-page run per heap page in
// handle and page order, the rest of the table zeroed.
void BuildFreeTable(uint16_t heapPages) {
  uint16_t k = 0;
  for (int h = 1; h <= kBlockHandles; ++h) {
    for (uint16_t page = 0; page < Block(h).pages; ++page) {
      SetEntry(k++, 0, static_cast<uint8_t>(page), kUnitsPerPage, static_cast<uint8_t>(h));
    }
  }
  for (uint32_t b = kEntrySize * heapPages; b < kEntrySize * kMaxFreeEntries; ++b) {
    HeapState.frameAddress[b] = 0;
  }
  HeapState.entryCount = heapPages;
}

}  // namespace heap_parts

using namespace heap_parts;

std::vector<FreeRun> FreeTableEntries() {
  std::vector<FreeRun> runs;
  if (!HeapState.present) return runs;
  FreeTableScope scope;
  if (!scope.entered()) return runs;
  for (uint16_t i = 0; i < HeapState.entryCount; ++i) {
    const uint8_t* e = Entry(i);
    runs.push_back(FreeRun{e[kEntryFirstUnit], e[kEntryPage], RunUnits(e), e[kEntryHandle]});
  }
  return runs;
}

}  // namespace ems
