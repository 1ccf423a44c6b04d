// EMS driver services: each operation is one interrupt 67h call whose status
// (AH) becomes the last EMS status, plus the two presence tests.
#include "ems/ems_driver.h"

#include <cstring>

#include "platform/dos_calls.h"
#include "platform/ems_manager.h"

namespace ems {

uint8_t LastEmsStatus = 0;

namespace {

// The device name, zero-terminated so that it opens as a DOS path.
constexpr char kEmsDeviceName[] = "EMMXXXX0";
constexpr uint16_t kDriverNameOffset = 10;  // name field of the driver header
constexpr uint8_t kIret = 0xCF;
constexpr uint16_t kDeviceBit = 0x0080;     // IOCTL 4400h: a device, not a file
constexpr uint16_t kRemoteBit = 0x8000;     // IOCTL 440Ah: a remote handle
constexpr uint16_t kDos310 = 0x030A;        // major * 256 + minor

// Issues one call and records its status; true on success.
bool Call(platform::EmsRegisters& regs,
          platform::EmsShowing maps = platform::EmsShowing::kInFrame) {
  LastEmsStatus = platform::Int67(regs, maps);
  return LastEmsStatus == 0;
}

platform::EmsRegisters Function(uint8_t ah) {
  platform::EmsRegisters regs;
  regs.ah = ah;
  return regs;
}

// The registers of a function on a handle (DX).
platform::EmsRegisters Function(uint8_t ah, int16_t handle) {
  platform::EmsRegisters regs = Function(ah);
  regs.dx = static_cast<uint16_t>(handle);
  return regs;
}

// Issues a function on a handle that answers nothing but its status.
bool CallOnHandle(uint8_t ah, int16_t handle) {
  platform::EmsRegisters regs = Function(ah, handle);
  return Call(regs);
}

// Answers the device test once the device is open: a character device whose
// output is ready, and from DOS 3.10 on not a remote (network) one.
bool OpenDeviceAnswers(int16_t handle) {
  uint16_t value = 0;
  if (platform::DosCalls.ioctl(handle, platform::kIoctlGetDeviceInfo, &value) != 0 ||
      (value & kDeviceBit) == 0) {
    return false;
  }
  value = 0;
  if (platform::DosCalls.ioctl(handle, platform::kIoctlOutputStatus, &value) != 0 ||
      value == 0) {
    return false;
  }
  if (platform::DosCalls.version() < kDos310) return true;
  value = 0;
  if (platform::DosCalls.ioctl(handle, platform::kIoctlHandleRemote, &value) != 0) {
    return true;
  }
  return (value & kRemoteBit) == 0;
}

}  // namespace

int32_t EmsFreePages() {
  platform::EmsRegisters regs = Function(platform::kEmsGetPageCounts);
  return Call(regs) ? regs.bx : -1;
}

uint8_t* EmsFrameAddress() {
  platform::EmsRegisters regs = Function(platform::kEmsGetFrame);
  return Call(regs) ? platform::EmsSegmentAddress(regs.bx) : nullptr;
}

int16_t EmsAllocate(uint16_t pages) {
  platform::EmsRegisters regs = Function(platform::kEmsAllocatePages);
  regs.bx = pages;
  return Call(regs) ? static_cast<int16_t>(regs.dx) : kNoEmsHandle;
}

bool EmsMap(int16_t handle, uint16_t logicalPage, uint8_t physicalPage,
            platform::EmsShowing how) {
  platform::EmsRegisters regs = Function(platform::kEmsMapPage, handle);
  regs.al = physicalPage;
  regs.bx = logicalPage;
  return Call(regs, how);
}

bool EmsRelease(int16_t handle) { return CallOnHandle(platform::kEmsDeallocatePages, handle); }

uint8_t EmsVersion() {
  platform::EmsRegisters regs = Function(platform::kEmsGetVersion);
  return Call(regs) ? regs.al : 0;
}

bool EmsSaveMap(int16_t handle) { return CallOnHandle(platform::kEmsSavePageMap, handle); }

bool EmsRestoreMap(int16_t handle) { return CallOnHandle(platform::kEmsRestorePageMap, handle); }

bool EmsDriverNamed() {
  platform::InterruptVector v = platform::DosCalls.getVector(platform::kEmsVector);
  if (v.segment == nullptr) return false;
  return std::memcmp(v.segment + kDriverNameOffset, kEmsDeviceName, 8) == 0;
}

bool EmsDeviceOpens() {
  platform::InterruptVector v = platform::DosCalls.getVector(platform::kEmsVector);
  if (v.segment == nullptr || v.segment[v.offset] == kIret) return false;
  int16_t handle = -1;
  if (platform::DosCalls.open(kEmsDeviceName, platform::kOpenReadWrite, &handle) != 0) {
    return false;
  }
  bool answer = OpenDeviceAnswers(handle);
  platform::DosCalls.close(handle);
  return answer;
}

}  // namespace ems
