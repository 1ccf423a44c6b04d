// The EMSHeap: its program-wide state, the start (handle division, free
// table), the stop, the exit step and the error report. The free table,
// the allocation and the mapping are in ems_heap_free_table.cc,
// ems_heap_alloc.cc and ems_heap_map.cc.
#include "ems/ems_heap.h"

#include <string>

#include "ems/ems_driver.h"
#include "ems/ems_heap_parts.h"
#include "ems/ems_heap_state.h"
#include "platform/console.h"
#include "platform/exit_chain.h"

namespace ems {

AllocationFailureHook AllocationFailureHookProc = nullptr;
ErrorHook ErrorHookProc = nullptr;
uint8_t ErrorExitCode = kDefaultErrorExitCode;
EMSHeapState HeapState;

namespace heap_parts {

// Error report: the hook decides; without one the program ends. Either end
// is a failure (ErrorExitCode).
void HeapError(int code) {
  if (HeapState.endingOnError) return;
  if (ErrorHookProc != nullptr) {
    if (!ErrorHookProc(code)) return;
  } else {
    platform::WriteLine();
    platform::WriteLine("EMSHeap: error " + std::to_string(code));
  }
  HeapState.endingOnError = true;
  platform::Halt(ErrorExitCode);
}

}  // namespace heap_parts

using namespace heap_parts;

namespace {

constexpr uint8_t kMinimumVersion = 0x32;  // LIM 3.2
constexpr uint16_t kFramePages = 4;        // outer handle 1 + table handle 3
constexpr uint16_t kTablePages = 3;

// Restores every filled save area (a handle whose save area is filled cannot
// be released) and releases every handle, block handle 8 first and the outer
// handle last, so that the caller's mapping, held in the outer handle's save
// area, is the one left showing.
void ReleaseAllHandles() {
  // The mapping showing now is kept in the outer handle's save area unless a
  // free-table operation already holds the caller's mapping there.
  HeapHandleRecord& outer = Record(kOuterRecord);
  if (outer.handle != kNoEmsHandle && !outer.saved && EmsSaveMap(outer.handle)) {
    outer.saved = true;
  }
  for (int i = kHandleRecords - 1; i >= 0; --i) {
    HeapHandleRecord& rec = Record(i);
    if (rec.handle == kNoEmsHandle) continue;
    if (rec.saved) {
      EmsRestoreMap(rec.handle);
      rec.saved = false;
    }
    EmsRelease(rec.handle);
    rec = HeapHandleRecord{};
  }
}

// ---- Exit step -----------------------------------------------------------

// Runs at program end: puts the saved step back first, then stops the heap.
void EMSHeapExitStep() {
  platform::ExitProc = HeapState.savedExitProc;
  HeapState.exitStepJoined = false;
  EMSHeapStop();
}

void JoinExitChain() {
  if (HeapState.exitStepJoined || platform::ExitProc == EMSHeapExitStep) {
    return;  // still in the chain from before
  }
  HeapState.savedExitProc = platform::ExitProc;
  platform::ExitProc = EMSHeapExitStep;
  HeapState.exitStepJoined = true;
}

// The start's allocation: the outer, table and block handles, the table
// pages mapped and the free table built in them, the page map saved and
// restored; false after any EMS failure (handles then freed by the caller).
bool AllocateAndBuild(uint16_t heapPages) {
  uint16_t q = heapPages / kBlockHandles;
  uint16_t r = heapPages % kBlockHandles;
  HeapHandleRecord& outer = Record(kOuterRecord);
  HeapHandleRecord& table = Record(kTableRecord);
  outer.handle = EmsAllocate(1);
  if (outer.handle == kNoEmsHandle) return false;
  outer.pages = 1;
  table.handle = EmsAllocate(kTablePages);
  if (table.handle == kNoEmsHandle) return false;
  table.pages = kTablePages;
  for (int h = 1; h <= kBlockHandles; ++h) {
    uint16_t pages = h <= kBlockHandles - r ? q : q + 1;
    Block(h).handle = EmsAllocate(pages);
    if (Block(h).handle == kNoEmsHandle) return false;
    Block(h).pages = pages;
  }
  if (!EmsSaveMap(outer.handle)) return false;
  outer.saved = true;
  if (!EmsMap(outer.handle, 0, 0)) return false;
  for (uint8_t p = 0; p < kTablePages; ++p) {
    if (!EmsMap(table.handle, p, p + 1)) return false;
  }
  BuildFreeTable(heapPages);
  if (!EmsSaveMap(table.handle)) return false;
  table.saved = true;
  if (!EmsRestoreMap(outer.handle)) return false;
  outer.saved = false;
  HeapState.frameOrder = kInitialFrameOrder;
  for (uint16_t& f : HeapState.frameTable) f = 0;
  return true;
}

}  // namespace

// Program start. A step of ours still in the exit chain stays known, so that
// it is never joined twice.
void EMSHeapUnitStart() {
  const bool joined = HeapState.exitStepJoined;
  const platform::ExitStep saved = HeapState.savedExitProc;
  HeapState = EMSHeapState{};
  HeapState.exitStepJoined = joined;
  HeapState.savedExitProc = saved;
}

bool EMSHeapPresent() { return HeapState.present; }

void EMSHeapStart(uint16_t pagesToLeaveFree) {
  if (HeapState.present) {
    HeapError(kErrAlreadyStarted);
    return;
  }
  if (!EmsDriverNamed() && !EmsDeviceOpens()) return;
  if (EmsVersion() < kMinimumVersion) return;
  uint8_t* frame = EmsFrameAddress();
  if (frame == nullptr) return;
  int32_t freePages = EmsFreePages();
  if (freePages < 0) return;
  int32_t heapPages = freePages - pagesToLeaveFree - kFramePages;
  if (heapPages < kBlockHandles) return;
  if (heapPages > kMaxHeapPages) heapPages = kMaxHeapPages;
  HeapState.frameAddress = frame;
  for (HeapHandleRecord& rec : HeapState.records) rec = HeapHandleRecord{};
  if (!AllocateAndBuild(static_cast<uint16_t>(heapPages))) {
    ReleaseAllHandles();
    return;
  }
  HeapState.present = true;
  JoinExitChain();
}

void EMSHeapStop() {
  if (HeapState.present) {
    ReleaseAllHandles();
    HeapState.present = false;
    HeapState.entryCount = 0;
  }
  // The previous exit step comes back only while ours is the current one;
  // a step that joined after ours keeps ours as its successor, and ours then
  // runs (finding the heap stopped) and passes on to the saved one.
  if (HeapState.exitStepJoined && platform::ExitProc == EMSHeapExitStep) {
    platform::ExitProc = HeapState.savedExitProc;
    HeapState.exitStepJoined = false;
  }
}

}  // namespace ems
