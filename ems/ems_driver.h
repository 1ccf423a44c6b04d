// EMS driver services: one interrupt 67h call per operation, the last status
// byte of the manager, and the two presence tests (driver name, device).
#pragma once

#include <cstdint>

#include "platform/ems_manager.h"

namespace ems {

// The manager's status of its last call (0 = success).
extern uint8_t LastEmsStatus;
constexpr int16_t kNoEmsHandle = -1;
constexpr uint32_t kEmsPageSize = 16384;

int32_t EmsFreePages();               // -1 on error
uint8_t* EmsFrameAddress();           // nil on error
int16_t EmsAllocate(uint16_t pages);  // -1 on error
// `how`: the window shows the page in the frame or by address (see
// platform::EmsShowing); the same call either way.
bool EmsMap(int16_t handle, uint16_t logicalPage, uint8_t physicalPage,
            platform::EmsShowing how = platform::EmsShowing::kInFrame);
bool EmsRelease(int16_t handle);
uint8_t EmsVersion();                 // BCD, 0 on error
bool EmsSaveMap(int16_t handle);
bool EmsRestoreMap(int16_t handle);
bool EmsDriverNamed();
bool EmsDeviceOpens();

}  // namespace ems
