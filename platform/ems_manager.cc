// The emulated LIM EMS 4.0 manager: interrupt 67h functions 40h-48h over a
// memory file of 16 KiB pages shown in a fixed 64 KiB frame.
#include "platform/ems_manager.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dos_calls.h"
#include "platform/poison.h"

namespace platform {
namespace {

// The emulated driver segment that vector 67h points at while the manager is
// installed. It starts with a DOS device driver header:
//
//   offset size  field
//   0      4     next driver (FFFF:FFFF, the last one)
//   4      2     attributes (C000h: character device, IOCTL supported)
//   6      2     strategy routine offset
//   8      2     interrupt routine offset
//   10     8     device name "EMMXXXX0"
//   32     1     first code byte of the interrupt 67h handler (not IRET)
constexpr uint16_t kHandlerOffset = 32;
constexpr uint8_t kDriverSegment[48] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0x28, 0x00, 0x2C, 0x00,
    'E',  'M',  'M',  'X',  'X',  'X',  'X',  '0',  0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0xEB, 0x0E, 0,    0,    0,    0,    0,    0,
    0xCB, 0,    0,    0,    0xCB, 0,    0,    0};
static_assert(kDriverSegment[kHandlerOffset] != 0xCF);

// A segment whose only code is an IRET at offset 0 and whose name field is
// empty: the vector of a machine without a manager that set up a dummy.
constexpr uint8_t kIretSegment[32] = {0xCF};

constexpr const char* kDeviceName = "EMMXXXX0";
constexpr int32_t kNoPage = -1;

using WindowMap = std::array<int32_t, kEmsWindows>;  // memory-file page or -1

struct HandleSlot {
  bool inUse = false;
  std::vector<int32_t> pages;  // memory-file page of each logical page
  bool saved = false;          // the save area holds a mapping
  WindowMap savedMap{};
  std::array<bool, kEmsWindows> savedByAddress{};
};

struct Fault {
  bool armed = false;
  uint8_t status = 0;
  uint32_t after = 0;
  bool persistent = false;
};

// Program-wide state of the manager.
struct ManagerState {
  bool installed = false;
  uint8_t version = 0;
  uint16_t totalPages = 0;
  int memfd = -1;
  std::vector<int32_t> freePages;                // memory-file pages, a stack
  std::vector<int32_t> ownerHandle, ownerPage;   // per memory-file page
  std::array<HandleSlot, kEmsMaxHandles> handles;
  uint8_t* store = nullptr;                      // every page, in one mapping
  WindowMap window{kNoPage, kNoPage, kNoPage, kNoPage};  // what each shows
  std::array<bool, kEmsWindows> byAddress{};     // shows its page by address
  WindowMap held{kNoPage, kNoPage, kNoPage, kNoPage};    // whose bytes it holds
  std::array<bool, kEmsWindows> shared{};        // mapped over the memory file
  bool vectorTaken = false;
  InterruptVector previousVector;
  std::array<Fault, 256> faults;
  std::array<uint32_t, 256> calls{};
};

ManagerState Ems;
uint8_t* Frame = nullptr;

bool FrameRefused = false;  // tests: the host refuses the frame's memory

// The frame, reserved at its first use; nil while the host refuses it (host
// pages larger than a window, or no address space): the manager then fails
// every call that needs the frame with a hardware fault, which its callers
// report as any failure of the manager.
uint8_t* ReservedFrame() {
  if (Frame == nullptr) {
    if (FrameRefused || sysconf(_SC_PAGESIZE) > static_cast<long>(kEmsWindowSize)) {
      return nullptr;
    }
    void* p = mmap(nullptr, kEmsWindows * kEmsWindowSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    Frame = static_cast<uint8_t*>(p);
    PoisonRegion(Frame, kEmsWindows * kEmsWindowSize);  // no window shows a page yet
  }
  return Frame;
}

// ---- What the windows show ------------------------------------------------
//
// Every logical page lives at a fixed address in one mapping of the memory
// file (Ems.store). A window that shows a page in the frame, where the other
// windows do not show it, holds that page's bytes itself: showing it copies
// the page in, and showing something else copies it back out first. So a
// map or a context switch costs no system call, and one that changes nothing
// does nothing. A window that stops showing a page keeps the page's bytes
// ("holds" it) until they are needed: the page shown there again, in another
// window or by address, or its handle released, so that switching to a
// mapping with empty windows and back (the engine's caller and engine
// contexts) copies nothing either. Only when one page is shown in two windows
// at once are those windows mapped over the page's slice of the memory file
// (MAP_SHARED), so that a write through one is seen through the other, as
// EMS shows it.
//
// A window that shows a page by address leaves the page's bytes at its fixed
// address: the page is copied nowhere, and the window's frame bytes may go
// on holding another page's (a page of the caller's context, say), so that
// the engine's maps by address and the caller's maps in the frame share the
// four windows without a copy. Where a page is stored is thus always one
// place: the window that holds it, or else its fixed address.
//
// Under the address sanitizer a window whose frame bytes are not what it
// shows (no page, or a page by address) is poisoned, and so is the fixed
// address of every page that no window shows by address, so that a read or
// write through a pointer formed before the last map that changed it is
// reported.

using WindowModes = std::array<bool, kEmsWindows>;  // shown by address

uint8_t* WindowAddress(int w) { return ReservedFrame() + w * kEmsWindowSize; }
uint8_t* StoredPage(int32_t page) {
  return Ems.store + static_cast<size_t>(page) * kEmsWindowSize;
}

bool FrameShowsNothing(int w) {
  return Ems.window[w] == kNoPage || (Ems.byAddress[w] && !Ems.shared[w]);
}

bool ShownByAddress(int32_t page) {
  for (int w = 0; w < kEmsWindows; ++w) {
    if (Ems.window[w] == page && Ems.byAddress[w]) return true;
  }
  return false;
}

// The sanitizer's marks of window w and of a page's fixed address, as the
// state says.
void MarkWindow(int w) {
  if (FrameShowsNothing(w)) {
    PoisonRegion(WindowAddress(w), kEmsWindowSize);
  } else {
    UnpoisonRegion(WindowAddress(w), kEmsWindowSize);
  }
}
void MarkStoredPage(int32_t page) {
  if (ShownByAddress(page)) {
    UnpoisonRegion(StoredPage(page), kEmsWindowSize);
  } else {
    PoisonRegion(StoredPage(page), kEmsWindowSize);
  }
}

// The one place where window w starts to show page `page` (or nothing,
// kNoPage) in the given way.
void NowShowing(int w, int32_t page, bool byAddress) {
  Ems.window[w] = page;
  Ems.byAddress[w] = page != kNoPage && byAddress;
  MarkWindow(w);
}

// The manager's own copy of a page's bytes between window w and the page's
// fixed address, whatever the marks of either say; their marks are as the
// state says again afterwards.
void CopyWindowBytes(int w, int32_t page, bool intoWindow) {
  UnpoisonRegion(WindowAddress(w), kEmsWindowSize);
  UnpoisonRegion(StoredPage(page), kEmsWindowSize);
  if (intoWindow) {
    std::memcpy(WindowAddress(w), StoredPage(page), kEmsWindowSize);
  } else {
    std::memcpy(StoredPage(page), WindowAddress(w), kEmsWindowSize);
  }
  MarkWindow(w);
  MarkStoredPage(page);
}

bool MapWindow(int w, int32_t page) {
  void* r;
  if (page == kNoPage) {
    r = mmap(WindowAddress(w), kEmsWindowSize, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  } else {
    r = mmap(WindowAddress(w), kEmsWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
             Ems.memfd, static_cast<off_t>(page) * kEmsWindowSize);
  }
  if (r == MAP_FAILED) return false;
  Ems.shared[w] = page != kNoPage;
  return true;
}

void WriteBack(int w) {
  const int32_t page = Ems.held[w];
  Ems.held[w] = kNoPage;
  CopyWindowBytes(w, page, false);
}

// Makes the windows show `target`, each in the way `byAddress` says; false
// when the host refused a mapping.
bool ShowWindows(const WindowMap& target, const WindowModes& byAddress) {
  if (ReservedFrame() == nullptr) return false;
  const WindowMap before = Ems.window;
  const WindowModes beforeByAddress = Ems.byAddress;
  std::array<bool, kEmsWindows> twice{};  // the page is shown in another window too
  for (int w = 0; w < kEmsWindows; ++w) {
    twice[w] = target[w] != kNoPage &&
               std::count(target.begin(), target.end(), target[w]) > 1;
  }
  // Bytes a window holds go back to the page unless the window goes on
  // holding them: no window is to show the page but this one, alone and in
  // the frame, and no other page is to be copied or mapped over them.
  for (int w = 0; w < kEmsWindows; ++w) {
    const int32_t held = Ems.held[w];
    if (held == kNoPage) continue;
    bool keep = target[w] == held || target[w] == kNoPage || (byAddress[w] && !twice[w]);
    for (int v = 0; keep && v < kEmsWindows; ++v) {
      if (target[v] == held && (v != w || byAddress[v] || twice[v])) keep = false;
    }
    if (!keep) WriteBack(w);
  }
  for (int w = 0; w < kEmsWindows; ++w) {
    if (twice[w]) {
      if ((!Ems.shared[w] || Ems.window[w] != target[w]) && !MapWindow(w, target[w])) return false;
    } else {
      if (Ems.shared[w] && !MapWindow(w, kNoPage)) return false;
      if (target[w] != kNoPage && !byAddress[w] && Ems.held[w] != target[w]) {
        CopyWindowBytes(w, target[w], true);
        Ems.held[w] = target[w];
      }
    }
    NowShowing(w, target[w], byAddress[w]);
  }
  if constexpr (kAddressSanitizer) {
    for (int w = 0; w < kEmsWindows; ++w) {
      if (before[w] != kNoPage && beforeByAddress[w]) MarkStoredPage(before[w]);
      if (target[w] != kNoPage && byAddress[w]) MarkStoredPage(target[w]);
    }
  }
  return true;
}

bool ShowPage(int w, int32_t page, EmsShowing how) {
  WindowMap target = Ems.window;
  WindowModes byAddress = Ems.byAddress;
  target[w] = page;
  byAddress[w] = how == EmsShowing::kByAddress;
  return ShowWindows(target, byAddress);
}

// The bytes of a page that is given back are dropped wherever a window holds them.
void DropHeldPage(int32_t page) {
  for (int32_t& held : Ems.held) {
    if (held == page) held = kNoPage;
  }
}

void TakeVector(InterruptVector v) {
  if (!Ems.vectorTaken) {
    Ems.previousVector = DosCalls.getVector(kEmsVector);
    Ems.vectorTaken = true;
  }
  DosCalls.setVector(kEmsVector, v);
}

void ReleaseVector() {
  if (Ems.vectorTaken) {
    DosCalls.setVector(kEmsVector, Ems.previousVector);
    Ems.vectorTaken = false;
  }
}

bool ValidHandle(uint16_t h) {
  return h < kEmsMaxHandles && Ems.handles[h].inUse;
}

// Gives a handle's pages back; windows and save areas that showed them
// become unmapped.
void FreeHandlePages(HandleSlot& slot) {
  WindowMap target = Ems.window;
  for (int32_t page : slot.pages) {
    DropHeldPage(page);
    for (int32_t& shown : target) {
      if (shown == page) shown = kNoPage;
    }
  }
  ShowWindows(target, Ems.byAddress);
  for (int32_t page : slot.pages) {
    for (HandleSlot& other : Ems.handles) {
      for (int32_t& s : other.savedMap) {
        if (s == page) s = kNoPage;
      }
    }
    Ems.ownerHandle[page] = -1;
    Ems.ownerPage[page] = -1;
    fallocate(Ems.memfd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
              static_cast<off_t>(page) * kEmsWindowSize, kEmsWindowSize);
    Ems.freePages.push_back(page);
  }
  slot.pages.clear();
}

uint8_t AllocatePages(EmsRegisters& r) {
  if (r.bx == 0) return kEmsZeroPages;
  if (r.bx > Ems.totalPages) return kEmsNotEnoughTotalPages;
  if (r.bx > Ems.freePages.size()) return kEmsNotEnoughFreePages;
  for (uint16_t h = 1; h < kEmsMaxHandles; ++h) {
    HandleSlot& slot = Ems.handles[h];
    if (slot.inUse) continue;
    slot = HandleSlot{};
    slot.inUse = true;
    for (uint16_t i = 0; i < r.bx; ++i) {
      int32_t page = Ems.freePages.back();
      Ems.freePages.pop_back();
      Ems.ownerHandle[page] = h;
      Ems.ownerPage[page] = i;
      slot.pages.push_back(page);
    }
    r.dx = h;
    return kEmsOk;
  }
  return kEmsNoMoreHandles;
}

uint8_t MapPage(EmsRegisters& r, EmsShowing how) {
  if (!ValidHandle(r.dx)) return kEmsInvalidHandle;
  if (r.al >= kEmsWindows) return kEmsPhysicalPageRange;
  const HandleSlot& slot = Ems.handles[r.dx];
  int32_t page;
  if (r.bx == kEmsUnmapPage && Ems.version >= 0x40) {
    page = kNoPage;
  } else if (r.bx < slot.pages.size()) {
    page = slot.pages[r.bx];
  } else {
    return kEmsLogicalPageRange;
  }
  return ShowPage(r.al, page, how) ? kEmsOk : kEmsHardwareFault;
}

uint8_t DeallocatePages(EmsRegisters& r) {
  if (!ValidHandle(r.dx)) return kEmsInvalidHandle;
  HandleSlot& slot = Ems.handles[r.dx];
  if (slot.saved) return kEmsSaveAreaInUse;
  FreeHandlePages(slot);
  if (r.dx != 0) slot.inUse = false;  // the system handle stays
  return kEmsOk;
}

uint8_t SavePageMap(EmsRegisters& r) {
  if (!ValidHandle(r.dx)) return kEmsInvalidHandle;
  HandleSlot& slot = Ems.handles[r.dx];
  if (slot.saved) return kEmsMapAlreadySaved;
  slot.savedMap = Ems.window;
  slot.savedByAddress = Ems.byAddress;
  slot.saved = true;
  return kEmsOk;
}

uint8_t RestorePageMap(EmsRegisters& r) {
  if (!ValidHandle(r.dx)) return kEmsInvalidHandle;
  HandleSlot& slot = Ems.handles[r.dx];
  if (!slot.saved) return kEmsNoSavedMap;
  if (!ShowWindows(slot.savedMap, slot.savedByAddress)) return kEmsHardwareFault;
  slot.saved = false;
  return kEmsOk;
}

uint8_t Dispatch(EmsRegisters& r, EmsShowing maps) {
  switch (r.ah) {
    case kEmsGetStatus:
      return kEmsOk;
    case kEmsGetFrame:
      if (ReservedFrame() == nullptr) return kEmsHardwareFault;
      r.bx = kEmsFrameSegment;
      return kEmsOk;
    case kEmsGetPageCounts:
      r.bx = static_cast<uint16_t>(Ems.freePages.size());
      r.dx = Ems.totalPages;
      return kEmsOk;
    case kEmsAllocatePages:
      return AllocatePages(r);
    case kEmsMapPage:
      return MapPage(r, maps);
    case kEmsDeallocatePages:
      return DeallocatePages(r);
    case kEmsGetVersion:
      r.al = Ems.version;
      return kEmsOk;
    case kEmsSavePageMap:
      return SavePageMap(r);
    case kEmsRestorePageMap:
      return RestorePageMap(r);
    default:
      return kEmsUndefinedFunction;
  }
}

}  // namespace

uint8_t Int67(EmsRegisters& regs, EmsShowing maps) {
  ++Ems.calls[regs.ah];
  if (!Ems.installed) return regs.ah;  // an IRET leaves AH as it was
  Fault& fault = Ems.faults[regs.ah];
  if (fault.armed) {
    if (fault.after > 0) {
      --fault.after;
    } else {
      if (!fault.persistent) fault.armed = false;
      regs.ah = fault.status;
      return regs.ah;
    }
  }
  regs.ah = Dispatch(regs, maps);
  return regs.ah;
}

uint8_t* EmsWindowPage(int w, EmsShowing how) {
  if (!Ems.installed || w < 0 || w >= kEmsWindows || Ems.window[w] == kNoPage) return nullptr;
  const bool byAddress = how == EmsShowing::kByAddress;
  if (Ems.byAddress[w] != byAddress) {
    WindowModes modes = Ems.byAddress;
    modes[w] = byAddress;
    if (!ShowWindows(Ems.window, modes)) return nullptr;
  }
  return byAddress ? StoredPage(Ems.window[w]) : WindowAddress(w);
}

uint8_t* EmsFrame() { return ReservedFrame(); }

uint8_t* EmsSegmentAddress(uint16_t segment) {
  return segment == kEmsFrameSegment ? ReservedFrame() : nullptr;
}

bool InstallEmsManager(uint16_t pages, uint8_t version) {
  UninstallEmsManager();
  ReservedFrame();
  int fd = memfd_create("ems-pages", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, static_cast<off_t>(pages) * kEmsWindowSize) != 0) {
    close(fd);
    return false;
  }
  void* store = MAP_FAILED;
  if (pages > 0) {
    store = mmap(nullptr, static_cast<size_t>(pages) * kEmsWindowSize, PROT_READ | PROT_WRITE,
                 MAP_SHARED, fd, 0);
    if (store == MAP_FAILED) {
      close(fd);
      return false;
    }
  }
  Ems.store = pages > 0 ? static_cast<uint8_t*>(store) : nullptr;
  PoisonRegion(Ems.store, static_cast<size_t>(pages) * kEmsWindowSize);  // none shown by address
  Ems.memfd = fd;
  Ems.version = version;
  Ems.totalPages = pages;
  Ems.freePages.clear();
  for (int32_t p = pages - 1; p >= 0; --p) Ems.freePages.push_back(p);
  Ems.ownerHandle.assign(pages, -1);
  Ems.ownerPage.assign(pages, -1);
  for (HandleSlot& slot : Ems.handles) slot = HandleSlot{};
  Ems.handles[0].inUse = true;  // the system handle, no pages
  Ems.installed = true;
  TakeVector(InterruptVector{kDriverSegment, kHandlerOffset, nullptr});
  InstallCharDevice(kDeviceName);
  return true;
}

void UninstallEmsManager() {
  if (Ems.installed) {
    ShowWindows(WindowMap{kNoPage, kNoPage, kNoPage, kNoPage}, WindowModes{});
    for (int32_t& held : Ems.held) held = kNoPage;
    if (Ems.store != nullptr) {
      // The address space goes back to the host unmarked.
      UnpoisonRegion(Ems.store, static_cast<size_t>(Ems.totalPages) * kEmsWindowSize);
      munmap(Ems.store, static_cast<size_t>(Ems.totalPages) * kEmsWindowSize);
      Ems.store = nullptr;
    }
    for (HandleSlot& slot : Ems.handles) slot = HandleSlot{};
    Ems.freePages.clear();
    Ems.ownerHandle.clear();
    Ems.ownerPage.clear();
    close(Ems.memfd);
    Ems.memfd = -1;
    Ems.totalPages = 0;
    Ems.installed = false;
    RemoveCharDevice(kDeviceName);
  }
  ReleaseVector();
}

void InstallEmsIretVector() {
  UninstallEmsManager();
  TakeVector(InterruptVector{kIretSegment, 0, nullptr});
}

void ArmEmsFault(uint8_t function, uint8_t status, uint32_t after,
                 bool persistent) {
  Ems.faults[function] = Fault{true, status, after, persistent};
}

void DisarmEmsFaults() {
  for (Fault& f : Ems.faults) f = Fault{};
}

uint32_t EmsCallCount(uint8_t function) { return Ems.calls[function]; }

void RefuseFrameReservation() { FrameRefused = true; }

void ResetEmsCallCounts() { Ems.calls.fill(0); }

std::array<EmsWindowMapping, kEmsWindows> EmsCurrentMapping() {
  std::array<EmsWindowMapping, kEmsWindows> shown{};
  for (int w = 0; w < kEmsWindows; ++w) {
    int32_t page = Ems.window[w];
    if (page != kNoPage && Ems.ownerHandle[page] >= 0) {
      shown[w] = EmsWindowMapping{Ems.ownerHandle[page], Ems.ownerPage[page]};
    }
  }
  return shown;
}

uint16_t EmsHandlesInUse() {
  uint16_t n = 0;
  for (uint16_t h = 1; h < kEmsMaxHandles; ++h) n += Ems.handles[h].inUse;
  return n;
}

}  // namespace platform
