// The parts of the EMSHeap that its files share: the error report, the
// handle records, the free table in the frame (its entries, entering and
// leaving it around every change, building it at the start) and the test of
// a heap page. Used only inside the ems library.
#pragma once

#include <cstdint>

#include "ems/ems_heap_state.h"

namespace ems::heap_parts {

constexpr int kNotFound = -1;

// Error report: the hook decides; without one the program ends. Either end
// is a failure (ErrorExitCode).
void HeapError(int code);

inline HeapHandleRecord& Record(int index) { return HeapState.records[index]; }
inline HeapHandleRecord& Block(int handleIndex) { return Record(BlockRecord(handleIndex)); }

// True when (handle index, logical page) names a page of the heap.
bool ValidPage(uint8_t handleIndex, uint8_t page);

// Free-table entries, as the frame shows them while the table is entered.
uint8_t* Entry(uint16_t i);
uint16_t RunUnits(const uint8_t* e);
// Removing an entry moves the last entry into its place.
void RemoveEntry(uint16_t i);
// False (and nothing added) when the table is full.
bool AppendEntry(uint8_t firstUnit, uint8_t page, uint16_t units, uint8_t handleIndex);
// Builds the free table in the frame: one whole-page run per heap page in
// handle and page order, the rest of the table zeroed.
void BuildFreeTable(uint16_t heapPages);

// Entering shows the free table in the frame, keeping the caller's mapping
// in the outer handle's save area; leaving puts the caller's mapping back.
bool EnterFreeTable();
void LeaveFreeTable();

class FreeTableScope {
 public:
  FreeTableScope() : entered_(EnterFreeTable()) {}
  ~FreeTableScope() {
    if (entered_) LeaveFreeTable();
  }
  FreeTableScope(const FreeTableScope&) = delete;
  FreeTableScope& operator=(const FreeTableScope&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

}  // namespace ems::heap_parts
