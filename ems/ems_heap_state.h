// The program-wide state of the EMSHeap (handle records, frame table, frame
// order, free-table size) and the layouts of its free-table entries and block
// references. Read by the heap itself and by tests that check its state.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/exit_chain.h"

namespace ems {

// Units: the heap allocates 64-byte units; an EMS page holds 256 of them.
constexpr uint32_t kUnitSize = 64;
constexpr uint32_t kUnitsPerPage = 256;
constexpr uint32_t kHeapPageSize = kUnitSize * kUnitsPerPage;  // 16384
constexpr uint16_t kMaxHeapPages = 2048;
constexpr uint16_t kMaxFreeEntries = 16383;
constexpr int kBlockHandles = 8;
constexpr uint8_t kInitialFrameOrder = 0x1B;  // 3 most recent, then 2, 1, 0
constexpr uint8_t kNoContext = 255;

// Error codes of the heap (written as "EMSHeap: error <code>").
constexpr int kErrAlreadyStarted = 75;
constexpr int kErrEnterSave = 100;
constexpr int kErrEnterRestore = 101;
constexpr int kErrLeaveSave = 102;
constexpr int kErrLeaveRestore = 103;
constexpr int kErrContextSave = 110;
constexpr int kErrNoContextSlot = 111;
constexpr int kErrContextRestore = 112;
constexpr int kErrAllocationRefused = 121;
constexpr int kErrInvalidReference = 132;
constexpr int kErrMapSecondPage = 140;     // large block, first page in place
constexpr int kErrMapFirstPage = 141;      // large block, second page in place
constexpr int kErrMapPairFirst = 142;      // large block, neither in place
constexpr int kErrMapPairSecond = 143;
constexpr int kErrMapPage = 145;           // block of at most one page
constexpr int kErrPagesApart = 200;
constexpr int kErrFirstPageOdd = 201;

// Free-table entry, 4 bytes; entry k (from 1) lies at frame + 4 * (k - 1).
//
//   byte  meaning
//   0     first free unit of the run within the page (0..255)
//   1     logical page within its block handle
//   2     number of units in the run - 1 (0..255)
//   3     block handle index (1..8)
constexpr uint32_t kEntrySize = 4;
constexpr int kEntryFirstUnit = 0;
constexpr int kEntryPage = 1;
constexpr int kEntryUnitsMinusOne = 2;
constexpr int kEntryHandle = 3;

// Block reference, 32 bits, byte 0 lowest (0 = no block).
//
//   byte  block of at most 16384 bytes   larger block
//   0     block handle index             block handle index of the second page
//   1     0                              block handle index of the first page
//   2     first unit within the page     logical page of the first page
//   3     logical page                   logical page of the second page
constexpr uint32_t MakeReference(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return uint32_t{b0} | uint32_t{b1} << 8 | uint32_t{b2} << 16 | uint32_t{b3} << 24;
}
constexpr uint8_t ReferenceByte(uint32_t reference, int n) {
  return static_cast<uint8_t>(reference >> (8 * n));
}

// One EMS handle of the heap. The save area of block handle i is context
// slot i; its frame table and frame order copies belong to that slot.
struct HeapHandleRecord {
  int16_t handle = -1;
  uint16_t pages = 0;       // up to 256
  bool saved = false;       // its EMS save area holds a mapping
  uint16_t frameTable[4] = {0, 0, 0, 0};
  uint8_t frameOrder = 0;
};

// Record indices: the outer handle, the table handle, block handles 1..8.
constexpr int kOuterRecord = 0;
constexpr int kTableRecord = 1;
constexpr int BlockRecord(int handleIndex) { return handleIndex + 1; }
constexpr int kHandleRecords = 2 + kBlockHandles;

// The heap's program-wide state.
struct EMSHeapState {
  bool present = false;
  uint8_t* frameAddress = nullptr;
  uint16_t entryCount = 0;
  bool insideFailureHook = false;
  bool endingOnError = false;  // an error is ending the program
  HeapHandleRecord records[kHandleRecords];
  // Per physical page: logical page * 256 + block handle index, 0 = none.
  uint16_t frameTable[4] = {0, 0, 0, 0};
  // Four 2-bit physical page numbers: bits 1-0 most, bits 7-6 least recent.
  uint8_t frameOrder = kInitialFrameOrder;
  // The exit step: joined once, left when it runs or when the heap stops
  // while it is still the current step.
  bool exitStepJoined = false;
  platform::ExitStep savedExitProc = nullptr;
};
extern EMSHeapState HeapState;

// One free run as a test sees it.
struct FreeRun {
  uint8_t firstUnit;
  uint8_t page;
  uint16_t units;  // 1..256
  uint8_t handleIndex;
  bool operator==(const FreeRun&) const = default;
};
// The valid entries of the free table in table order (enters and leaves the
// free table around the copy). Empty when the heap is not present.
std::vector<FreeRun> FreeTableEntries();

}  // namespace ems
