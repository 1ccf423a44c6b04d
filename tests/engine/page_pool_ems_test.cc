// Tests of the page pool with buffers in the EMS heap: the EMS phase of the
// pool's set-up, the lazy switch of mapping contexts around engine calls, and
// a randomised page workload that must leave the same file bytes as the
// conventional pool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <random>
#include <set>

#include "ems/ems_heap.h"
#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/index_page.h"
#include "engine/page_pool.h"
#include "engine/status.h"
#include "platform/ems_manager.h"
#include "platform/heap.h"
#include "tests/engine/page_pool_fixture.h"

namespace {

using namespace engine;
using namespace pool_test;

int CountEmsBuffers() {
  int n = 0;
  PageDescriptor* d = HeadDescriptor();
  for (uint16_t i = 0; i < Pool.pageCount; ++i) {
    n += d->inEms;
    d = platform::FarAs<PageDescriptor>(d->next);
  }
  return n;
}

struct CapCase {
  uint16_t emsWanted;
  uint32_t conventional;
  uint32_t inEms;
};

class EmsCapTest : public EmsPoolTest, public ::testing::WithParamInterface<CapCase> {};

TEST_P(EmsCapTest, CapFlagAddsConventionalBuffersOnlyUpToEight) {
  const CapCase c = GetParam();
  const uint32_t result = AllocatePagePool(kPoolCapFlag, c.emsWanted);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(result & 0xFFFF, c.conventional);
  EXPECT_EQ(result >> 16, c.inEms);
  EXPECT_EQ(CountEmsBuffers(), static_cast<int>(c.inEms));
  EXPECT_EQ(Pool.usesEms, c.inEms > 0);
}

INSTANTIATE_TEST_SUITE_P(Counts, EmsCapTest,
                         ::testing::Values(CapCase{0, 8, 0}, CapCase{5, 3, 5},
                                           CapCase{8, 0, 8}, CapCase{12, 0, 12}),
                         [](const auto& info) {
                           return std::to_string(info.param.emsWanted) + "InEms";
                         });

int HookCalls = 0;
int CountingHook(uint16_t) {
  ++HookCalls;
  return 0;  // would stop the program with error 121
}

TEST_F(EmsPoolTest, ExhaustedEmsHeapJustEndsTheEmsPhase) {
  ems::AllocationFailureHookProc = &CountingHook;
  // 12 heap pages hold five buffers each.
  const uint32_t result = AllocatePagePool(0, 1000);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(result >> 16, 60u);
  EXPECT_GT(result & 0xFFFF, 0u);  // then conventional buffers up to the heap
  EXPECT_EQ(HookCalls, 0);
  EXPECT_EQ(ems::AllocationFailureHookProc, &CountingHook);
  ems::AllocationFailureHookProc = nullptr;
}

TEST_F(EmsPoolTest, EmsBuffersStartZeroedAndGoBackOnRelease) {
  const uint32_t heap = platform::MemAvail();
  ASSERT_EQ(AllocatePagePool(kPoolCapFlag, 60), 60u << 16);
  PageDescriptor* d = HeadDescriptor();
  for (int i = 0; i < 60; ++i) {
    const uint8_t* buffer = PageAddress(d);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(DescriptorOf(buffer), d);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[kPageAreaSize - 1], 0);
    d = platform::FarAs<PageDescriptor>(d->next);
  }
  ReleasePagePool();
  EXPECT_EQ(platform::MemAvail(), heap);
  // Every block is free again: the whole EMS heap can be taken once more.
  EXPECT_EQ(AllocatePagePool(kPoolCapFlag, 60), 60u << 16);
}

TEST_F(EmsPoolTest, CallersMappingIsUnchangedAcrossEngineCalls) {
  MapCallerPages();
  const uint32_t result = EngineSetUp(false, kPoolCapFlag, 10);
  ASSERT_TRUE(EngineOk);
  ASSERT_EQ(result, 10u << 16);
  ASSERT_TRUE(PoolInEms);
  ExpectCallerPagesMapped();

  RecordStore* store = MakeStore("A", {5}, 4);
  ASSERT_TRUE(EntryGuard(store, 1));
  uint8_t* page = GetPage(store, 2, 1);
  ASSERT_NE(page, nullptr);
  SetItemCount(page, 1);
  SetItemRef(Item(page, 1), 1234);
  MarkPageDirty(page);
  ExitGuard(store);
  EXPECT_TRUE(EngineOk);
  ExpectCallerPagesMapped();
  EXPECT_EQ(CallerEmsContext, 0);

  // A call that touches no page does not switch at all.
  platform::ResetEmsCallCounts();
  EXPECT_FALSE(SharedModeQuery(store));
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsSavePageMap), 0u);
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsRestorePageMap), 0u);

  // The next call finds the page under the engine's mapping again.
  ASSERT_TRUE(EntryGuard(store, 1));
  page = GetPage(store, 2, 1);
  EXPECT_EQ(ItemRef(Item(page, 1)), 1234);
  FlushStorePages(store, true);
  ExitGuard(store);
  EXPECT_TRUE(EngineOk);
  ExpectCallerPagesMapped();
  EXPECT_EQ(GetI32(ReadFileBytes("A._IX").data() + 2 * 874 + 6), 1234);

  EngineShutDown();
  EXPECT_TRUE(EngineOk);
  ExpectCallerPagesMapped();
}

// A call refused while another runs (as from a hook called during an engine
// operation) overwrites the running call's status with 10446; the running
// call still ends: its exit guard gives the caller its mapping back and the
// next call is accepted.
TEST_F(EmsPoolTest, RunningCallEndsAfterARefusedNestedCall) {
  MapCallerPages();
  ASSERT_EQ(EngineSetUp(false, kPoolCapFlag, 10), 10u << 16);
  RecordStore* store = MakeStore("A", {5}, 4);

  ASSERT_TRUE(EntryGuard(store, 1));
  ASSERT_NE(GetPage(store, 2, 1), nullptr);  // switches to the engine's mapping
  ASSERT_NE(CallerEmsContext, 0);
  ReleaseLocks();  // the nested call
  EXPECT_EQ(EngineError, kCallInProgress);
  EXPECT_TRUE(CallInProgress);
  ExitGuard(store);  // the running call ends with the status it was left
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(EngineError, kCallInProgress);
  EXPECT_FALSE(CallInProgress);
  EXPECT_EQ(CallerEmsContext, 0);
  ExpectCallerPagesMapped();

  EXPECT_FALSE(SharedModeQuery(store));
  EXPECT_TRUE(EngineOk) << EngineError;
  ASSERT_TRUE(EntryGuard(store, 1));
  EXPECT_NE(GetPage(store, 2, 1), nullptr);
  ExitGuard(store);
  EXPECT_TRUE(EngineOk) << EngineError;
  ExpectCallerPagesMapped();
  EngineShutDown();
  EXPECT_TRUE(EngineOk) << EngineError;
}

// --- the same workload on both kinds of pool ------------------------------

constexpr uint32_t kSeed = 20240611;
constexpr int kSteps = 3000;
constexpr int kBuffers = 10;

struct Workload {
  std::mt19937 rng{kSeed};
  RecordStore* store = nullptr;
  std::map<std::pair<int, int32_t>, std::vector<uint8_t>> pages;  // significant bytes
  std::vector<std::pair<int, int32_t>> live;
  bool ems = false;
  std::array<platform::EmsWindowMapping, platform::kEmsWindows> before{};

  int Pick(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }

  static std::vector<uint8_t> Significant(const uint8_t* page, int length) {
    std::vector<uint8_t> bytes(page, page + kPageHeader);
    for (int i = 1; i <= ItemCount(page); ++i) {
      bytes.insert(bytes.end(), Item(page, i), Item(page, i) + length + 9);
    }
    return bytes;
  }

  void Fill(uint8_t* page, int length) {
    const int count = Pick(kMaxItems + 1);
    SetItemCount(page, static_cast<uint16_t>(count));
    SetLeftChild(page, static_cast<int32_t>(rng()));
    for (int i = 1; i <= count; ++i) {
      uint8_t* item = Item(page, i);
      SetItemRef(item, static_cast<int32_t>(rng()));
      SetItemChild(item, static_cast<int32_t>(rng()));
      const int chars = Pick(length + 1);
      for (int c = 0; c <= length; ++c) {
        ItemKey(item)[c] = c < chars ? static_cast<uint8_t>(1 + Pick(255)) : 0;
      }
    }
  }

  void Enter(int key) {
    if (ems) {
      before = platform::EmsCurrentMapping();
    }
    ASSERT_TRUE(EntryGuard(store, key));
  }
  void Leave() {
    const bool ok = EngineOk;
    ExitGuard(store);
    ASSERT_TRUE(ok) << EngineError;
    if (ems) {
      ASSERT_EQ(platform::EmsCurrentMapping(), before);
    }
  }

  void Step(int callerHandle) {
    // The caller uses expanded memory of its own between engine calls (the
    // numbers are drawn in both runs, so that both see the same sequence).
    const bool remap = Pick(4) == 0;
    const uint16_t logical = static_cast<uint16_t>(Pick(4));
    const uint8_t window = static_cast<uint8_t>(Pick(4));
    if (ems && remap) {
      ASSERT_TRUE(ems::EmsMap(callerHandle, logical, window));
    }
    const int key = 1 + Pick(2);
    const int length = store->Keys[key]->KeyLength;
    const int op = Pick(10);
    std::vector<std::pair<int, int32_t>> mine;
    for (auto& p : live) {
      if (p.first == key) mine.push_back(p);
    }
    Enter(key);
    if (op < 2 || mine.empty()) {
      int32_t number = 0;
      uint8_t* page = NewPage(store, key, &number);
      ASSERT_NE(page, nullptr) << EngineError;
      Fill(page, length);
      MarkPageDirty(page);
      pages[{key, number}] = Significant(page, length);
      live.push_back({key, number});
    } else {
      const auto id = mine[Pick(static_cast<int>(mine.size()))];
      uint8_t* page = GetPage(store, id.second, key);
      ASSERT_NE(page, nullptr) << EngineError;
      ASSERT_EQ(Significant(page, length), pages[id]) << "page " << id.second;
      if (op < 5) {
        Fill(page, length);
        MarkPageDirty(page);
        pages[id] = Significant(page, length);
      } else if (op < 6 && mine.size() > 3) {
        FreePage(page);
        live.erase(std::find(live.begin(), live.end(), id));
        pages.erase(id);
      } else if (op < 7) {
        FlushStorePages(store, Pick(2) == 0);
      }
    }
    Leave();
  }

  void Finish() {
    Enter(kNoKeyNumber);
    FlushStorePages(store, true);
    Leave();
  }
};

struct RunResult {
  std::vector<uint8_t> file;
  std::vector<uint16_t> reads;
  std::vector<uint16_t> writes;
};

class PoolEquivalenceTest : public EmsPoolTest {
 protected:
  RunResult Run(const char* subdir, bool ems) {
    EXPECT_EQ(mkdir(subdir, 0700), 0);
    EXPECT_EQ(chdir(subdir), 0);
    Reads.clear();
    Writes.clear();
    Workload w;
    w.ems = ems;
    w.store = MakeStore("W", {7, 40}, 3);
    for (int i = 0; i < kSteps && !::testing::Test::HasFatalFailure(); ++i) {
      w.Step(callerHandle_);
    }
    if (!::testing::Test::HasFatalFailure()) w.Finish();
    RunResult r{ReadFileBytes("W._IX"), CountsOf(Reads, w.store->IndexFile.handle),
                CountsOf(Writes, w.store->IndexFile.handle)};
    DosClose(w.store->IndexFile);
    EXPECT_EQ(chdir(".."), 0);
    return r;
  }
};

TEST_F(PoolEquivalenceTest, EmsPoolLeavesTheSameFileBytesAsTheConventionalPool) {
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  MapCallerPages();
  const uint32_t keep = platform::MemAvail() - kBuffers * (kPageBufferSize + kDescriptorHeap) - 100;
  ASSERT_EQ(EngineSetUp(false, keep, 0), static_cast<uint32_t>(kBuffers));
  ASSERT_FALSE(PoolInEms);
  const RunResult conventional = Run("conventional", false);
  ASSERT_FALSE(HasFatalFailure());
  EngineShutDown();
  ASSERT_TRUE(EngineOk);

  ASSERT_EQ(EngineSetUp(false, kPoolCapFlag, kBuffers), static_cast<uint32_t>(kBuffers) << 16);
  ASSERT_TRUE(PoolInEms);
  const RunResult inEms = Run("ems", true);
  ASSERT_FALSE(HasFatalFailure());
  EngineShutDown();
  ASSERT_TRUE(EngineOk);

  EXPECT_GT(conventional.file.size(), 100u * 1000u);  // the workload grew the file
  EXPECT_EQ(inEms.reads, conventional.reads);
  EXPECT_EQ(inEms.writes, conventional.writes);
  EXPECT_TRUE(inEms.file == conventional.file);
}

}  // namespace
