// The emulated LIM EMS 4.0 expanded memory manager of the host: interrupt 67h
// functions 40h-48h, a page frame of four 16384-byte windows, handles of
// logical pages and one save area per handle.
//
// The page frame is 64 KiB of address space reserved once for the whole
// process; it never moves, so pointers into it stay valid across installs.
// A host that refuses the frame's memory makes every call that needs it
// (41h, 44h, 48h) fail with a hardware fault (81h).
// Every logical page is a 16 KiB slice of one memory file (memfd), mapped
// once as a whole: each page has a fixed address there. A window shows its
// page in one of two ways:
// - in the frame (what interrupt 67h maps unless told otherwise): the window
//   holds the page's bytes (copied in when it is shown, back when the window
//   shows something else), so mapping costs no system call and a map that
//   changes nothing does nothing; a page shown in two windows at once has its
//   slice mapped over both (MAP_FIXED | MAP_SHARED). A pointer into the frame
//   sees exactly what EMS shows.
// - by address (asked for by its user, see EmsShowing): the page's bytes stay
//   at the page's fixed address and the user reaches them there, so a map
//   copies nothing at all; the window's bytes in the frame are then not the
//   page's.
// A save area keeps how each window showed its page, and a restore shows it
// that way again. An unmapped window shows scratch memory. Under the address
// sanitizer any access to a window that shows no page, or shows it by
// address, is reported, and so is any access to a page's fixed address while
// no window shows the page by address.
//
// Installing the manager sets interrupt vector 67h to an emulated driver
// segment (driver header with the device name "EMMXXXX0" at offset 10, a code
// byte that is not IRET at the vector offset) and installs the character
// device "EMMXXXX0" of the emulated DOS. Tests can install any page count and
// version, leave the vector nil or point it at an IRET, make any function
// fail with a chosen status, and count the calls of each function.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// The registers of one interrupt 67h call. AH holds the function on entry
// and the status on return; AL, BX and DX carry the arguments and results.
struct EmsRegisters {
  uint8_t ah = 0;
  uint8_t al = 0;
  uint16_t bx = 0;
  uint16_t dx = 0;
};

// Functions of the manager.
constexpr uint8_t kEmsGetStatus = 0x40;
constexpr uint8_t kEmsGetFrame = 0x41;        // -> BX frame segment
constexpr uint8_t kEmsGetPageCounts = 0x42;   // -> BX unallocated, DX total
constexpr uint8_t kEmsAllocatePages = 0x43;   // BX pages -> DX handle
constexpr uint8_t kEmsMapPage = 0x44;         // AL physical, BX logical, DX handle
constexpr uint8_t kEmsDeallocatePages = 0x45; // DX handle
constexpr uint8_t kEmsGetVersion = 0x46;      // -> AL version (BCD)
constexpr uint8_t kEmsSavePageMap = 0x47;     // DX handle
constexpr uint8_t kEmsRestorePageMap = 0x48;  // DX handle

// Status codes of the manager (AH on return).
constexpr uint8_t kEmsOk = 0x00;
constexpr uint8_t kEmsSoftwareFault = 0x80;
constexpr uint8_t kEmsHardwareFault = 0x81;
constexpr uint8_t kEmsInvalidHandle = 0x83;
constexpr uint8_t kEmsUndefinedFunction = 0x84;
constexpr uint8_t kEmsNoMoreHandles = 0x85;
constexpr uint8_t kEmsSaveAreaInUse = 0x86;      // deallocating a handle with a saved map
constexpr uint8_t kEmsNotEnoughTotalPages = 0x87;
constexpr uint8_t kEmsNotEnoughFreePages = 0x88;
constexpr uint8_t kEmsZeroPages = 0x89;
constexpr uint8_t kEmsLogicalPageRange = 0x8A;
constexpr uint8_t kEmsPhysicalPageRange = 0x8B;
constexpr uint8_t kEmsSaveAreaFull = 0x8C;
constexpr uint8_t kEmsMapAlreadySaved = 0x8D;
constexpr uint8_t kEmsNoSavedMap = 0x8E;

constexpr uint32_t kEmsWindowSize = 16384;
constexpr int kEmsWindows = 4;
constexpr uint16_t kEmsFrameSegment = 0xE000;  // what function 41h answers
constexpr uint8_t kEmsVector = 0x67;
constexpr uint16_t kEmsMaxHandles = 255;        // handle 0 belongs to the system
constexpr uint16_t kEmsUnmapPage = 0xFFFF;      // BX of 44h: unmap (version 4.0)

// How a window shows its page (see the top of this file): in the frame, or
// by address for a user that reaches the page's bytes only through the
// address EmsWindowPage answers (and forms it again after every map, as a
// frame address is valid only until the next map).
enum class EmsShowing : uint8_t { kInFrame, kByAddress };

// One interrupt 67h call. Returns the status (AH). While no manager is
// installed the call behaves like an IRET: the registers come back as they
// went in, so the status is the function number. `maps` is how a map of
// function 44h shows its page; the call is the same call in either way
// (counted, failed by an armed fault, answered with the same status).
uint8_t Int67(EmsRegisters& regs, EmsShowing maps = EmsShowing::kInFrame);

// Where the bytes of the page that window w shows are, once the window shows
// it as `how` says (switching costs a copy at most): its fixed address, or
// the window in the frame. Nil when no manager is installed or the window
// shows no page.
uint8_t* EmsWindowPage(int w, EmsShowing how);

// The host address of a real-mode segment of the frame (the answer of 41h);
// nil for any other segment.
uint8_t* EmsSegmentAddress(uint16_t segment);
// The frame itself (fixed for the whole process; nil while the host refuses
// it).
uint8_t* EmsFrame();

// Installs the manager with `pages` logical pages (any count, 0 included) and
// the version byte `version` (BCD, 40h = 4.0, 32h = 3.2): vector 67h, the
// "EMMXXXX0" device and a fresh set of pages. An installed manager is first
// uninstalled. Returns false when the host refuses the memory.
bool InstallEmsManager(uint16_t pages = 2048, uint8_t version = 0x40);
// Removes the manager: every handle and page is gone, the device removed and
// vector 67h set back to what it was before the install.
void UninstallEmsManager();
// Uninstalls any manager and points vector 67h at an IRET (CFh) instruction.
void InstallEmsIretVector();

// Fault injection: the call of `function` that comes `after` calls from now
// (0 = the next) answers `status` instead of doing its work; `persistent`
// keeps every later call of it failing too. One fault per function.
void ArmEmsFault(uint8_t function, uint8_t status, uint32_t after = 0,
                 bool persistent = true);
void DisarmEmsFaults();

// Tests: the host refuses the address space of the page frame from now on
// (takes effect while the frame is not reserved yet, before the first
// install of a process).
void RefuseFrameReservation();

// Calls made per function since the last reset (counted whether or not a
// manager answers them).
uint32_t EmsCallCount(uint8_t function);
void ResetEmsCallCounts();

// What a window shows: the handle and logical page, or handle -1 when the
// window is unmapped (or shows a page that no handle owns any more).
struct EmsWindowMapping {
  int32_t handle = -1;
  int32_t logicalPage = -1;
  bool operator==(const EmsWindowMapping&) const = default;
};
std::array<EmsWindowMapping, kEmsWindows> EmsCurrentMapping();
// Handles in use, not counting the system handle 0.
uint16_t EmsHandlesInUse();

}  // namespace platform
