// Database start-up, configuration and shutdown: the memory plan that sizes
// the engine's page pool and divides it between EMS and the heap, the start
// of the EMS heap, engine set-up, the section buffer, the two failure
// displays and the fatal block of a start-up failure (exit code 251), and
// the shutdown that closes everything.
#pragma once

#include <cstdint>

#include "engine/page_pool.h"

namespace appdb {

// Start-up settings, program-wide and fixed in the program. The start-up
// writes the planned pool and heap back into the first two.
extern int32_t EmsPoolRequest;  // page buffers wanted in EMS; 0 = automatic
extern int32_t HeapToUse;       // heap bytes for the engine; 0 = the minimum
extern int32_t VarRecordSize;   // section buffer bytes; 0 = none
constexpr int32_t kDefaultVarRecordSize = 1024;

// The exit code of a failure that ends the program from below the
// application during its run (an error of the EMS heap). The program sets
// its own failure code before the start-up; until the start-up has
// completed such a failure ends with kStartUpExitCode.
extern uint8_t RunFailureExitCode;

// Program-wide state of the start-up.
extern bool UseEms;                  // true at start; false once EMS proved unusable
extern uint32_t ActiveSectionSize;   // the section buffer the start-up allocated

constexpr uint8_t ExtraHeap = 64;
constexpr uint32_t HeapFloor = 2048;
constexpr uint32_t DescriptorHeap = engine::kDescriptorHeap;
constexpr uint8_t EmsReserve = 12;
constexpr uint8_t ShutdownTries = 32;
constexpr uint8_t StartUpUnitNumber = 9;

// Fixed numbers of the plan.
constexpr int32_t kPageBufferBytes = static_cast<int32_t>(engine::kPageBufferSize);
// A page buffer and its descriptor.
constexpr int32_t kHeapPageCost = kPageBufferBytes + static_cast<int32_t>(DescriptorHeap);
static_assert(kHeapPageCost == 3088);
constexpr int32_t kBuffersPerEmsPage = 5;
constexpr int32_t kMinPoolBuffers = engine::kMinPageBuffers;
constexpr int32_t kMinEmsPoolPages = 9;   // 45 buffers
constexpr int32_t kMinEmsPool = kMinEmsPoolPages * kBuffersPerEmsPage;
constexpr uint8_t kMinEmsVersion = 0x32;
constexpr int32_t kBaseHeap = kMinPoolBuffers * kHeapPageCost + ExtraHeap;
static_assert(kBaseHeap == 24768);
constexpr int kStartUpExitCode = 251;
constexpr uint8_t kCloseAllTries = 8;

// Start-up failure codes of the fatal line.
constexpr uint8_t kStartUpNoHeap = 5;
constexpr uint8_t kStartUpNoEms = 6;
constexpr uint8_t kStartUpEngine = 8;
constexpr uint8_t kStartUpSectionBuffer = 9;

// Plans the pool. Returns false when the heap to keep would be negative.
bool PlanMemory(int32_t request, uint16_t* poolBuffers, uint16_t* emsPagesToLeave,
                int32_t* heapToUse, int32_t* heapToKeep);
// Returns only on success; every failure ends through StartUpFailure.
void DatabaseStartUp(int32_t* emsPoolRequest, int32_t* heapToUse, int32_t varRecordSize);
// Prints the fatal block and ends the program with exit code 251.
[[noreturn]] void StartUpFailure(uint8_t code);
// Closes every store, shuts the engine down, frees the section buffer and
// stops the EMS heap. Never fails.
void DatabaseShutDown();

// The engine calls of the shutdown, through a table that tests replace to
// count them; the defaults are the engine's public operations.
struct ShutdownCallTable {
  void (*releaseLocks)();
  void (*closeAllStores)();
  void (*engineShutDown)();
};
extern ShutdownCallTable ShutdownCalls;
void RestoreShutdownCalls();

}  // namespace appdb
