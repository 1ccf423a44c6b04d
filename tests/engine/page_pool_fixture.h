// Test support for the page pool and the call guards: a fresh temporary
// directory, a fresh heap, record stores built by hand (no file headers
// needed) and observers of the index file's reads and writes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "ems/ems_driver.h"
#include "ems/ems_heap.h"
#include "engine/dos_file.h"
#include "engine/page_pool.h"
#include "engine/record_store.h"
#include "engine/status.h"
#include "platform/dos_calls.h"
#include "platform/ems_manager.h"
#include "platform/heap.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/temp_dir.h"

namespace pool_test {

struct Transfer {
  int16_t handle;
  uint16_t count;
};
inline std::vector<Transfer> Reads;
inline std::vector<Transfer> Writes;

inline void RecordRead(int16_t handle, uint16_t count) { Reads.push_back({handle, count}); }
inline void RecordWrite(int16_t handle, uint16_t count) { Writes.push_back({handle, count}); }

// Transfers of one handle, in order.
inline std::vector<uint16_t> CountsOf(const std::vector<Transfer>& list, int16_t handle) {
  std::vector<uint16_t> counts;
  for (const Transfer& t : list) {
    if (t.handle == handle) counts.push_back(t.count);
  }
  return counts;
}

using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

// A store with keys of the given lengths whose index file (name + "_IX")
// holds `rows` zero rows, every key with `rows` - 1 pages in use.
inline engine::RecordStore* MakeStore(const std::string& name, std::vector<int> keyLengths,
                                      int rows) {
  using namespace engine;
  RecordStore* store = platform::HeapNew<RecordStore>();
  store->StoreTag = kOpenStoreTag;
  store->KeyCount = static_cast<uint8_t>(keyLengths.size());
  const uint32_t keys = store->KeyCount + 1u;
  store->Keys = static_cast<KeyDescriptor**>(platform::GetMem(keys * sizeof(KeyDescriptor*)));
  store->Keys[0] = platform::HeapNew<KeyDescriptor>();
  for (uint32_t k = 1; k < keys; ++k) {
    KeyDescriptor* key = platform::HeapNew<KeyDescriptor>();
    key->KeyLength = static_cast<uint8_t>(keyLengths[k - 1]);
    key->SlotSize = PageSizeFor(key->KeyLength);
    key->KeyBase = store->RowSize;
    key->UsedCount = rows - 1;
    store->RowSize += key->SlotSize;
    store->Keys[k] = key;
  }
  store->RowCount = static_cast<uint32_t>(rows - 1);
  WriteFileBytes(name + "._IX", std::vector<uint8_t>(store->RowSize * rows, 0));
  store->IndexFile = MakeDosFile(name + "._IX");
  DosOpen(store->IndexFile, false, false);
  EXPECT_TRUE(EngineOk) << EngineError;
  return store;
}

// Page numbers of the ring from the most to the least recently used buffer
// (0 for a free buffer).
inline std::vector<int32_t> RingPages() {
  std::vector<int32_t> pages;
  engine::PageDescriptor* head = engine::HeadDescriptor();
  if (head == nullptr) return pages;
  engine::PageDescriptor* d = platform::FarAs<engine::PageDescriptor>(head->next);
  for (uint16_t i = 0; i < engine::Pool.pageCount; ++i) {
    pages.push_back(d->owner ? d->pageNumber : 0);
    d = platform::FarAs<engine::PageDescriptor>(d->next);
  }
  return pages;
}

// Every test runs in a fresh temporary directory with a fresh heap.
class PoolTest : public test_support::FreshStateTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.MakeAndEnter("/tmp/pooltest.XXXXXX"));
    platform::HeapReset(kArena);
    Reads.clear();
    Writes.clear();
    platform::Seam.onRead = &RecordRead;
    platform::Seam.onWrite = &RecordWrite;
  }
  void TearDown() override {
    platform::Seam.onRead = nullptr;
    platform::Seam.onWrite = nullptr;
    dir_.Leave();
  }
  // A pool of exactly eight conventional buffers.
  void MakeEightBuffers() {
    ASSERT_EQ(engine::AllocatePagePool(engine::kPoolCapFlag, 0), 8u);
    ASSERT_TRUE(engine::EngineOk);
  }

  static constexpr uint32_t kArena = 256 * 1024;
  test_support::TempDir dir_;
};

// Heap errors are recorded instead of ending the test program.
inline std::vector<int> EmsErrors;
inline bool RecordEmsError(int code) {
  EmsErrors.push_back(code);
  return false;
}

// The same with the emulated memory manager installed (20 pages: 12 for the
// EMS heap, room for 60 page buffers, and 4 left for the caller's own use)
// and the EMS heap started.
class EmsPoolTest : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    ASSERT_TRUE(platform::InstallEmsManager(kEmsPages));
    ems::EMSHeapUnitStart();
    ems::ErrorHookProc = &RecordEmsError;
    ems::EMSHeapStart(kCallerPages);
    ASSERT_TRUE(ems::EMSHeapPresent());
  }
  void TearDown() override {
    EXPECT_TRUE(EmsErrors.empty()) << "EMSHeap error " << EmsErrors.front();
    ems::EMSHeapStop();
    platform::UninstallEmsManager();
    PoolTest::TearDown();
  }
  // The caller's own use of expanded memory: a handle of its own mapped over
  // all four windows, each window marked.
  void MapCallerPages() {
    callerHandle_ = ems::EmsAllocate(kCallerPages);
    ASSERT_NE(callerHandle_, ems::kNoEmsHandle);
    for (uint8_t w = 0; w < 4; ++w) {
      ASSERT_TRUE(ems::EmsMap(callerHandle_, w, w));
      platform::EmsFrame()[w * platform::kEmsWindowSize] = static_cast<uint8_t>(0xA0 + w);
    }
    callerMapping_ = platform::EmsCurrentMapping();
  }
  void ExpectCallerPagesMapped() {
    EXPECT_EQ(platform::EmsCurrentMapping(), callerMapping_);
    for (uint8_t w = 0; w < 4; ++w) {
      EXPECT_EQ(platform::EmsFrame()[w * platform::kEmsWindowSize], 0xA0 + w) << int(w);
    }
  }

  static constexpr uint16_t kEmsPages = 20;
  static constexpr uint16_t kCallerPages = 4;
  int16_t callerHandle_ = ems::kNoEmsHandle;
  std::array<platform::EmsWindowMapping, platform::kEmsWindows> callerMapping_{};
};

}  // namespace pool_test
