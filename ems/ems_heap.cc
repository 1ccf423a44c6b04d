// The EMSHeap: start (handle division, free table), stop, the free table
// entered and left around every allocation, AllocBlock / FreeBlock with
// merging, MapBlock through the frame table, the eight mapping contexts and
// the error report.
#include "ems/ems_heap.h"

#include <string>

#include "ems/ems_driver.h"
#include "ems/ems_heap_state.h"
#include "platform/console.h"
#include "platform/exit_chain.h"

namespace ems {

AllocationFailureHook AllocationFailureHookProc = nullptr;
ErrorHook ErrorHookProc = nullptr;
uint8_t ErrorExitCode = kDefaultErrorExitCode;
EMSHeapState HeapState;

namespace {

constexpr uint8_t kMinimumVersion = 0x32;  // LIM 3.2
constexpr uint16_t kFramePages = 4;        // outer handle 1 + table handle 3
constexpr uint16_t kTablePages = 3;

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

HeapHandleRecord& Record(int index) { return HeapState.records[index]; }
HeapHandleRecord& Block(int handleIndex) { return Record(BlockRecord(handleIndex)); }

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

// ---- Free table ----------------------------------------------------------

uint8_t* Entry(uint16_t i) { return HeapState.frameAddress + kEntrySize * i; }
uint16_t RunUnits(const uint8_t* e) { return e[kEntryUnitsMinusOne] + 1; }

void SetEntry(uint16_t i, uint8_t firstUnit, uint8_t page, uint16_t units,
              uint8_t handleIndex) {
  uint8_t* e = Entry(i);
  e[kEntryFirstUnit] = firstUnit;
  e[kEntryPage] = page;
  e[kEntryUnitsMinusOne] = static_cast<uint8_t>(units - 1);
  e[kEntryHandle] = handleIndex;
}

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

// True when (handle index, logical page) names a page of the heap.
bool ValidPage(uint8_t handleIndex, uint8_t page) {
  return handleIndex >= 1 && handleIndex <= kBlockHandles &&
         page < Block(handleIndex).pages;
}

// ---- Allocation ----------------------------------------------------------

constexpr int kNotFound = -1;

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

// ---- Frame table and frame order ----------------------------------------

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
bool ShowHeapPage(uint8_t handleIndex, uint8_t page, int p, int code) {
  if (!EmsMap(Block(handleIndex).handle, page, static_cast<uint8_t>(p))) {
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
  return PhysicalPage(first);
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

uint8_t* MapBlock(uint32_t reference) {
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
    if (!ShowHeapPage(handleIndex, page, p, kErrMapPage)) return nullptr;
  } else {
    Touch(p);
  }
  return PhysicalPage(p) + first * kUnitSize;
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
