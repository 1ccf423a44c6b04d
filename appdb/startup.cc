// Database start-up and shutdown: the memory plan, the EMS heap start,
// engine set-up, the section buffer, the failure displays and fatal block of
// a failed start-up, and the shutdown sequence.
#include "appdb/startup.h"

#include <string>

#include "appdb/appdb_state.h"
#include "appdb/errors.h"
#include "engine/engine.h"
#include "engine/status.h"
#include "ems/ems_driver.h"
#include "ems/ems_heap.h"
#include "platform/console.h"
#include "platform/exit_chain.h"
#include "platform/heap.h"
#include "varrec/section_buffer.h"

namespace appdb {

// Splits database memory between EMS pages and the heap, starts the parts that use it and takes
// them down again. DatabaseStartUp gets the split from PlanMemory, then starts the EMS heap, the
// engine and the section buffer in that order; a failed step ends the program through
// StartUpFailure. UseEms and ActiveSectionSize keep what was found or allocated for later calls,
// and DatabaseShutDown depends on the second.
int32_t EmsPoolRequest = 0;
int32_t HeapToUse = 0;
int32_t VarRecordSize = kDefaultVarRecordSize;
uint8_t RunFailureExitCode = ems::kDefaultErrorExitCode;

// Both a setting and a result: UsableEmsPages clears it when EMS cannot be used, and it stays
// false until it is set again.
bool UseEms = true;
uint32_t ActiveSectionSize = 0;

namespace {

constexpr ShutdownCallTable kDefaultShutdownCalls = {
    &engine::ReleaseLocks, &engine::CloseAllStores, &engine::EngineShutDown};
constexpr int32_t kEmsErrorPages = 0xFFFF;
constexpr int32_t kRequestFloor = EmsReserve * kBuffersPerEmsPage;  // 60

// Free EMS pages usable for the pool, or -1 (and UseEms false) when EMS is
// not usable.
int32_t UsableEmsPages() {
  if (!UseEms) return -1;
  if (!ems::EmsDeviceOpens() || ems::EmsVersion() < kMinEmsVersion) {
    UseEms = false;
    return -1;
  }
  const int32_t freePages = ems::EmsFreePages() & 0xFFFF;
  // Exactly EmsReserve free pages still counts as usable EMS, with a result of 0.
  if (freePages == kEmsErrorPages || freePages < EmsReserve) {
    UseEms = false;
    return -1;
  }
  return freePages - EmsReserve;
}

// 32-bit signed addition that wraps as the settings' 32-bit arithmetic
// does: a huge HeapToUse plus the descriptors comes out negative (and is
// then raised to the minimum) instead of overflowing.
int32_t Wrapping32Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void WriteNumberLine(std::string_view label, int64_t value) {
  platform::WriteLine(std::string(label) + std::to_string(value));
}

}  // namespace

ShutdownCallTable ShutdownCalls = kDefaultShutdownCalls;

void RestoreShutdownCalls() { ShutdownCalls = kDefaultShutdownCalls; }

// Sets variables only and releases nothing. DatabaseShutDown must come first if a section buffer
// is held, since it frees the buffer only while ActiveSectionSize is nonzero.
void state_parts::ResetStartUpState() {
  EmsPoolRequest = 0;
  HeapToUse = 0;
  VarRecordSize = kDefaultVarRecordSize;
  RunFailureExitCode = ems::kDefaultErrorExitCode;
  UseEms = true;
  ActiveSectionSize = 0;
  RestoreShutdownCalls();
}

// The four results are written even when the answer is false, which means the planned heap exceeds
// the available memory and heapToKeep is negative.
bool PlanMemory(int32_t request, uint16_t* poolBuffers, uint16_t* emsPagesToLeave,
                int32_t* heapToUse, int32_t* heapToKeep) {
  const int32_t base = kBaseHeap;
  int32_t pool = 0;
  int32_t leave = 0;
  int32_t heap = *heapToUse;

  // Must come before the test of UseEms, which this call may clear.
  const int32_t usable = UsableEmsPages();
  if (UseEms) {
    if (request == 0) {
      pool = kMinEmsPool;
      leave = usable;
      if (usable >= 1) {
        pool = kMinEmsPool + kBuffersPerEmsPage;
        leave = usable - 1;
      }
      heap = Wrapping32Add(heap == 0 ? static_cast<int32_t>(HeapFloor) : heap,
                           pool * static_cast<int32_t>(DescriptorHeap));
    } else if (request < kRequestFloor) {
      // Requests from 1 to 59, and negative ones, get the minimum pool.
      pool = kMinEmsPool;
      leave = usable;
    } else {
      pool = request & 0xFFFF;
      const int32_t need = (pool + kBuffersPerEmsPage - 1) / kBuffersPerEmsPage;
      // Only pages beyond those of the minimum pool are charged against usable.
      const int32_t d = usable - (need - kMinEmsPoolPages);
      if (d >= 0) {
        leave = d;
      } else {
        // d is negative here, so this shrinks the pool: d = -2 takes away two pages' worth of
        // buffers.
        pool += kBuffersPerEmsPage * d;
        if (pool < 0) pool = 0;
        leave = 0;
      }
    }
    const int32_t m = pool * static_cast<int32_t>(DescriptorHeap) +
                      static_cast<int32_t>(HeapFloor);
    // A sum that wrapped to a negative value is also raised to m here.
    if (heap == 0 || heap < m) heap = m;
  } else {
    pool = 0;
    leave = 0;
    // With pool 0, the floor below raises anything smaller to base, so without EMS the heap is
    // kBaseHeap whatever was requested.
    if (base < heap) heap = base;
  }
  // Room for a pool kept on the heap.
  if (heap < base - pool * kPageBufferBytes) heap = base - pool * kPageBufferBytes;

  *poolBuffers = static_cast<uint16_t>(pool);
  *emsPagesToLeave = static_cast<uint16_t>(leave);
  *heapToUse = heap;
  *heapToKeep = static_cast<int32_t>(platform::MemAvail()) - heap;
  return *heapToKeep >= 0;
}

// DatabaseStartUp has no return after its calls to this function, so it relies on Halt not coming
// back.
void StartUpFailure(uint8_t code) {
  WriteFatalBlock(StartUpUnitNumber, code, kStartUpExitCode, kKindFatal);
  platform::Halt(kStartUpExitCode);
}

// The caller's request and heap size are replaced by the planned values only on success.
void DatabaseStartUp(int32_t* emsPoolRequest, int32_t* heapToUse, int32_t varRecordSize) {
  uint16_t pool = 0;
  uint16_t leave = 0;
  int32_t keep = 0;
  int32_t heap = *heapToUse;
  ems::ErrorExitCode = kStartUpExitCode;

  if (!PlanMemory(*emsPoolRequest, &pool, &leave, &heap, &keep)) {
    StartUpFailure(kStartUpNoHeap);
  }

  if (pool != 0) {
    ems::EMSHeapStart(leave);
    if (!ems::EMSHeapPresent()) {
      platform::WriteLine("Init EMS error");
      WriteNumberLine("EMS pages to leave free ", leave);
      StartUpFailure(kStartUpNoEms);
    }
  }

  // The engine is told how much memory to leave free, not how much to take; keep is the available
  // memory less the planned heap.
  engine::EngineSetUp(false, static_cast<uint32_t>(keep), pool);
  if (!engine::EngineOk) {
    platform::ClearScreen();
    WriteNumberLine("Data base startup error :", engine::EngineError);
    platform::WriteLine();
    WriteNumberLine("memory available.. ", platform::MemAvail());
    WriteNumberLine("maximum available. ", platform::MaxAvail());
    WriteNumberLine("Use heap.......... ", heap);
    WriteNumberLine("leave free........ ", keep);
    WriteNumberLine("ems filer pages... ", pool);
    StartUpFailure(kStartUpEngine);
  }

  if (varRecordSize != 0) {
    if (!varrec::AllocSectionBuffer(static_cast<uint16_t>(varRecordSize))) {
      platform::ClearScreen();
      WriteNumberLine("Data base startup error :", engine::EngineError);
      WriteNumberLine("memory available.. ", platform::MemAvail());
      WriteNumberLine("maximum available. ", platform::MaxAvail());
      WriteNumberLine("Variable record... ", varRecordSize);
      WriteNumberLine("Use heap.......... ", heap);
      WriteNumberLine("leave free........ ", keep);
      WriteNumberLine("ems filer pages... ", pool);
      platform::WriteLine();
      StartUpFailure(kStartUpSectionBuffer);
    }
    // Set only after the allocation succeeded, so that shutdown frees a buffer that exists.
    ActiveSectionSize = static_cast<uint32_t>(varRecordSize);
  }

  *emsPoolRequest = pool;
  *heapToUse = heap;
  ems::ErrorExitCode = RunFailureExitCode;
}

void DatabaseShutDown() {
  // Each try is judged by EngineOk right after the call. When the tries run out, shutdown still
  // goes on to the next step.
  for (int attempt = 0; attempt < ShutdownTries; ++attempt) {
    ShutdownCalls.releaseLocks();
    if (engine::EngineOk) break;
  }
  for (int attempt = 0; attempt < kCloseAllTries; ++attempt) {
    ShutdownCalls.closeAllStores();
    if (engine::EngineOk) break;
  }
  ShutdownCalls.engineShutDown();
  if (ActiveSectionSize != 0) {
    varrec::FreeSectionBuffer();
    ActiveSectionSize = 0;
  }
  // Also reached when the pool was 0 and EMSHeapStart was skipped.
  ems::EMSHeapStop();
}

}  // namespace appdb
