// Tests of EMSHeapStart / EMSHeapStop: when the heap starts, how it divides
// its pages over the eight block handles, the free table it builds, the
// clean-up after every failing step, the exit step and the error report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ems/ems_driver.h"
#include "ems/ems_heap.h"
#include "ems/ems_heap_state.h"
#include "platform/console.h"
#include "platform/dos_calls.h"
#include "platform/ems_manager.h"
#include "platform/exit_chain.h"
#include "tests/ems/ems_test_support.h"

namespace {

using ems::HeapState;
using ems_test::RecordedErrors;
using ems_test::StartHeap;

// Drives the heap's start and stop against an emulated EMS manager and judges them from outside:
// handles in use, free pages, the mapping shown, the exit chain and the errors recorded. Tests
// either go through StartHeap or install a manager themselves and then call EMSHeapUnitStart and
// EMSHeapStart, where the manager or the caller's mapping has to be set up first. Heap state,
// ExitProc and the recorded errors are globals, so the order of set-up matters and loops over
// cases stop the heap before the next round. Cases in which an error ends the program run in a
// child process, checked by exit code and output.
class EmsHeapStartTest : public ems_test::TempDirTest {};

// Reads the page counts straight from the heap's records, with handle numbers running from 1 to
// kBlockHandles, so element 0 of the result belongs to handle 1.
std::vector<uint16_t> HandlePages() {
  std::vector<uint16_t> pages;
  for (int h = 1; h <= ems::kBlockHandles; ++h) {
    pages.push_back(HeapState.records[ems::BlockRecord(h)].pages);
  }
  return pages;
}

// Twelve is one page for each of the eight block handles plus four pages held by the heap's two
// other handles. What remains after those four is N, capped at 256 pages per handle, and the
// remainder of N / 8 goes to the last handles. With 17 pages N is 13, so each handle gets 1 and
// handles 4 to 8 get one more; with 2051 N is 2047, which leaves only handle 1 at 255.
TEST_F(EmsHeapStartTest, StartsOnlyWithTwelvePlusTheLeftPagesAndDividesThem) {
  struct Case {
    uint16_t managerPages;
    uint16_t leave;
    bool present;
    std::vector<uint16_t> pages;  // per block handle 1..8
  };
  // The pairs 11/12 and 111/112 sit on either side of the limit. The last case asks to leave more
  // pages than exist, which must count as too few and not wrap round to a huge unsigned number.
  const Case cases[] = {
      {11, 0, false, {}},
      {12, 0, true, {1, 1, 1, 1, 1, 1, 1, 1}},
      {111, 100, false, {}},
      {112, 100, true, {1, 1, 1, 1, 1, 1, 1, 1}},
      {17, 0, true, {1, 1, 1, 2, 2, 2, 2, 2}},       // N = 13
      {2051, 0, true, {255, 256, 256, 256, 256, 256, 256, 256}},
      {2052, 0, true, {256, 256, 256, 256, 256, 256, 256, 256}},
      {3000, 0, true, {256, 256, 256, 256, 256, 256, 256, 256}},
      {3000, 500, true, {256, 256, 256, 256, 256, 256, 256, 256}},
      {40, 50, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.managerPages << " pages, " << c.leave << " left");
    StartHeap(c.managerPages, c.leave);
    EXPECT_TRUE(RecordedErrors.empty());
    ASSERT_EQ(ems::EMSHeapPresent(), c.present);
    uint32_t heapPages = 0;
    if (c.present) {
      EXPECT_EQ(HandlePages(), c.pages);
      for (uint16_t p : c.pages) heapPages += p;
      // Eight block handles and the two others, outer and table.
      EXPECT_EQ(platform::EmsHandlesInUse(), 10);
    } else {
      EXPECT_EQ(platform::EmsHandlesInUse(), 0);
    }
    // For 3000 pages the heap takes 2048 + 4 = 2052 and 948 stay free, even with nothing asked to
    // be left.
    uint32_t used = c.present ? heapPages + 4 : 0;
    EXPECT_EQ(ems::EmsFreePages(), static_cast<int32_t>(c.managerPages - used));
    ems::EMSHeapStop();
    EXPECT_FALSE(ems::EMSHeapPresent());
    EXPECT_EQ(platform::EmsHandlesInUse(), 0);
  }
}

TEST_F(EmsHeapStartTest, FreeTableHoldsOneWholePageRunPerPageInHandleOrder) {
  StartHeap(17);  // N = 13
  ASSERT_TRUE(ems::EMSHeapPresent());
  // Each entry reads first unit, page, unit count, handle index. Handles 1 to 3 own one page and
  // give one entry; handles 4 to 8 own two and give two, 3 + 10 = 13 in all.
  const std::vector<ems::FreeRun> expected = {
      {0, 0, 256, 1}, {0, 0, 256, 2}, {0, 0, 256, 3}, {0, 0, 256, 4}, {0, 1, 256, 4},
      {0, 0, 256, 5}, {0, 1, 256, 5}, {0, 0, 256, 6}, {0, 1, 256, 6}, {0, 0, 256, 7},
      {0, 1, 256, 7}, {0, 0, 256, 8}, {0, 1, 256, 8},
  };
  EXPECT_EQ(ems::FreeTableEntries(), expected);
  EXPECT_EQ(HeapState.frameOrder, 0x1B);
  for (uint16_t f : HeapState.frameTable) EXPECT_EQ(f, 0);

  // Seen through the frame: entry k at frame + 4 (k - 1), the rest zero.
  // Show the free table the way the heap does and look at its bytes.
  ASSERT_TRUE(ems::EmsSaveMap(HeapState.records[ems::kOuterRecord].handle));
  // The restore brings in the map saved under the table's handle, which is why the map now showing
  // is saved under the outer handle first.
  ASSERT_TRUE(ems::EmsRestoreMap(HeapState.records[ems::kTableRecord].handle));
  const uint8_t* frame = platform::EmsFrame();
  // The unit count is stored less one, so a whole page of 256 units fits in a byte as 255.
  const uint8_t head[12] = {0, 0, 255, 1, 0, 0, 255, 2, 0, 0, 255, 3};
  for (int b = 0; b < 12; ++b) EXPECT_EQ(frame[b], head[b]) << b;
  // Entry 5 starts at byte 4 * (5 - 1) = 16 and is the second page of handle 4, the first handle
  // with two pages.
  const uint8_t fifth[4] = {0, 1, 255, 4};
  for (int b = 0; b < 4; ++b) EXPECT_EQ(frame[16 + b], fifth[b]);
  int nonZero = 0;
  // The 13 entries end at byte 52; from there up to 4 * 16383 = 65532 no stale byte may remain.
  for (uint32_t b = 4 * 13; b < 4 * 16383; ++b) nonZero += frame[b] != 0;
  EXPECT_EQ(nonZero, 0);
}

// A missing or too old manager is a normal outcome: the heap stays absent and no error is
// reported. The IRET case matters because calls then return with their registers unchanged, which
// must not be taken for an answer.
TEST_F(EmsHeapStartTest, NeedsAManagerOfVersion32) {
  struct Case {
    const char* what;
    uint8_t version;  // 0: no manager
    bool iret;
    bool present;
  };
  const Case cases[] = {
      {"no manager", 0, false, false},
      {"IRET vector", 0, true, false},
      {"LIM 3.0", 0x30, false, false},
      {"LIM 3.2", 0x32, false, true},
      {"LIM 4.0", 0x40, false, true},
  };
  for (const Case& c : cases) {
    if (c.iret) {
      platform::InstallEmsIretVector();
    } else if (c.version == 0) {
      platform::UninstallEmsManager();
    } else {
      ASSERT_TRUE(platform::InstallEmsManager(100, c.version));
    }
    ems::EMSHeapUnitStart();
    ems::ErrorHookProc = ems_test::RecordError;
    RecordedErrors.clear();
    ems::EMSHeapStart(0);
    EXPECT_EQ(ems::EMSHeapPresent(), c.present) << c.what;
    EXPECT_TRUE(RecordedErrors.empty()) << c.what;
    ems::EMSHeapStop();
  }
}

TEST_F(EmsHeapStartTest, EitherPresenceTestIsEnough) {
  // Static because the interrupt vector keeps pointing at these bytes. The driver name would be
  // looked for at offset 10, where this header holds zeros.
  static const uint8_t unnamed[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0xC0};
  // The device is gone but the driver header is named.
  ASSERT_TRUE(platform::InstallEmsManager(100));
  platform::RemoveCharDevice("EMMXXXX0");
  ems::EMSHeapUnitStart();
  ems::EMSHeapStart(0);
  EXPECT_TRUE(ems::EMSHeapPresent());
  ems::EMSHeapStop();
  // The header is not named but the device opens.
  ASSERT_TRUE(platform::InstallEmsManager(100));
  platform::DosCalls.setVector(platform::kEmsVector,
                               platform::InterruptVector{unnamed, 20, nullptr});
  ems::EMSHeapUnitStart();
  ems::EMSHeapStart(0);
  EXPECT_TRUE(ems::EMSHeapPresent());
  ems::EMSHeapStop();
  // Neither.
  platform::RemoveCharDevice("EMMXXXX0");
  // The unnamed vector from the previous case is still installed, so removing the device leaves
  // both tests failing.
  ems::EMSHeapStart(0);
  EXPECT_FALSE(ems::EMSHeapPresent());
}

// Every EMS call of the start fails in turn (once); a failed start leaves
// no handle allocated, the caller's mapping showing, and the heap absent.
TEST_F(EmsHeapStartTest, EveryFailingStepFreesWhatWasTaken) {
  const uint8_t functions[] = {platform::kEmsGetVersion, platform::kEmsGetFrame,
                               platform::kEmsGetPageCounts, platform::kEmsAllocatePages,
                               platform::kEmsMapPage, platform::kEmsSavePageMap,
                               platform::kEmsRestorePageMap};
  for (uint8_t function : functions) {
    // Each round lets one more call of the function succeed before the fault. The loop ends at the
    // first round in which the start makes too few calls to reach it.
    for (uint32_t after = 0;; ++after) {
      SCOPED_TRACE(testing::Message() << "function " << std::hex << int{function}
                                      << std::dec << " failing after " << after);
      ASSERT_TRUE(platform::InstallEmsManager(100));
      ems_test::CallerMapping caller;
      caller.Install();
      ems::EMSHeapUnitStart();
      ems::ErrorHookProc = ems_test::RecordError;
      RecordedErrors.clear();
      // Armed after the caller has mapped its pages, so that only calls of the start are counted.
      // The fault fires once, which lets the clean-up's own calls of the same function succeed.
      platform::ArmEmsFault(function, platform::kEmsHardwareFault, after, false);
      ems::EMSHeapStart(0);
      // With 96 pages free nothing else keeps the heap from starting, so its absence shows that
      // the fault struck.
      bool faultFired = !ems::EMSHeapPresent();
      // A fault that was not reached would otherwise hit the mapping check or the stop below.
      platform::DisarmEmsFaults();
      EXPECT_TRUE(RecordedErrors.empty());
      EXPECT_TRUE(caller.Check());
      if (!faultFired) {
        ems::EMSHeapStop();
        // The one handle left is the caller's own.
        EXPECT_EQ(platform::EmsHandlesInUse(), 1);
        break;
      }
      EXPECT_EQ(platform::EmsHandlesInUse(), 1);
      // 100 pages less the caller's 4: the failed start has given back all it took.
      EXPECT_EQ(ems::EmsFreePages(), 96);
      // Ends the loop if the heap never manages to start.
      ASSERT_LT(after, 20u);
    }
  }
}

TEST_F(EmsHeapStartTest, StartKeepsTheCallersMapping) {
  ASSERT_TRUE(platform::InstallEmsManager(100));
  ems_test::CallerMapping caller;
  caller.Install();
  ems::EMSHeapUnitStart();
  ems::EMSHeapStart(0);
  ASSERT_TRUE(ems::EMSHeapPresent());
  EXPECT_TRUE(caller.Check());
  ems::EMSHeapStop();
  EXPECT_TRUE(caller.Check());
}

// ---- Exit step -----------------------------------------------------------

std::vector<const char*> Ran;
void Before() { Ran.push_back("before"); }
platform::ExitStep SavedForLater = nullptr;
// Puts the displaced step back before returning, so that the chain goes on to the heap's step and
// from there to Before.
void Later() {
  platform::ExitProc = SavedForLater;
  Ran.push_back("later");
}

TEST_F(EmsHeapStartTest, ExitStepStopsTheHeapAndPassesOn) {
  platform::ExitProc = Before;
  StartHeap(100);
  ASSERT_TRUE(ems::EMSHeapPresent());
  EXPECT_NE(platform::ExitProc, &Before);
  // Ran is shared by the exit tests and may still hold an earlier run.
  Ran.clear();
  platform::RunExitChain();
  EXPECT_FALSE(ems::EMSHeapPresent());
  EXPECT_EQ(platform::EmsHandlesInUse(), 0);
  EXPECT_EQ(Ran, std::vector<const char*>{"before"});
}

TEST_F(EmsHeapStartTest, StopGivesTheExitChainBackWhenItsStepIsCurrent) {
  platform::ExitProc = Before;
  StartHeap(100);
  ems::EMSHeapStop();
  EXPECT_EQ(platform::ExitProc, &Before);
  EXPECT_EQ(platform::EmsHandlesInUse(), 0);
}

// Once Later has saved the heap's step, the stop can't unlink it and must leave ExitProc alone.
// The step therefore stays joined while the heap is stopped. If the next start joined again, it
// would save Later as its successor while Later leads back to the heap's step, and the chain would
// run in a circle.
TEST_F(EmsHeapStartTest, StopAfterALaterStepJoinedKeepsTheChainWhole) {
  platform::ExitProc = Before;
  StartHeap(100);
  SavedForLater = platform::ExitProc;
  platform::ExitProc = Later;
  ems::EMSHeapStop();
  EXPECT_EQ(platform::ExitProc, &Later);
  // Started again, the heap does not join a second time.
  ems::EMSHeapStart(0);
  ASSERT_TRUE(ems::EMSHeapPresent());
  EXPECT_EQ(platform::ExitProc, &Later);
  Ran.clear();
  platform::RunExitChain();
  EXPECT_EQ(Ran, (std::vector<const char*>{"later", "before"}));
  EXPECT_FALSE(ems::EMSHeapPresent());
  EXPECT_EQ(platform::EmsHandlesInUse(), 0);
  EXPECT_EQ(platform::ExitProc, nullptr);
}

TEST_F(EmsHeapStartTest, StopWithoutStartDoesNothing) {
  ASSERT_TRUE(platform::InstallEmsManager(100));
  ems::EMSHeapUnitStart();
  platform::ResetEmsCallCounts();
  ems::EMSHeapStop();
  // Counted from the reset just above, so a single release call made by the stop would show here.
  EXPECT_EQ(platform::EmsCallCount(platform::kEmsDeallocatePages), 0u);
  EXPECT_FALSE(ems::EMSHeapPresent());
}

// ---- Error report --------------------------------------------------------

TEST_F(EmsHeapStartTest, SecondStartIsError75) {
  StartHeap(100);
  ASSERT_TRUE(ems::EMSHeapPresent());
  ems::EMSHeapStart(0);
  EXPECT_EQ(RecordedErrors, std::vector<int>{75});
  EXPECT_TRUE(ems::EMSHeapPresent());
  EXPECT_EQ(platform::EmsHandlesInUse(), 10);
}

// An error of the heap is a failure of the program: never exit code 0.
TEST_F(EmsHeapStartTest, WithoutHookAnErrorIsWrittenAndEndsTheProgramAsAFailure) {
  for (const uint8_t code : {ems::kDefaultErrorExitCode, uint8_t{49}}) {
    ems_test::ChildResult r = ems_test::RunInChild([code] {
      StartHeap(100);
      // Set after StartHeap, which leaves the recording hook in place.
      ems::ErrorHookProc = nullptr;
      ems::ErrorExitCode = code;
      ems::EMSHeapStart(0);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, code);
    EXPECT_EQ(r.output, "\nEMSHeap: error 75\n");
  }
}

// An answer of true tells the heap to end the program without writing its message.
bool StopProgram(int) { return true; }

TEST_F(EmsHeapStartTest, HookAnsweringTrueEndsTheProgramQuietlyAfterTheExitSteps) {
  ems_test::ChildResult r = ems_test::RunInChild([] {
    StartHeap(100);
    ems::ErrorHookProc = StopProgram;
    ems::ErrorExitCode = 49;
    ems::EMSHeapStart(0);
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 49);
  EXPECT_EQ(r.output, "");
}

// An exit step that meets another error of the heap while an error ends the
// program: reported once, the step goes on with the failure value, and the
// program ends with the first error's code.
platform::ExitStep StepBefore = nullptr;
// Unlinks itself first, then asks for a context with all eight slots taken. The heap's own exit
// step comes later in the chain, so the slots are still full here and the call returns 255.
void ExitStepMeetingAHeapError() {
  platform::ExitProc = StepBefore;
  const uint8_t slot = ems::SaveContext();  // the ninth: error 111
  platform::WriteLine("slot " + std::to_string(slot));
}

TEST_F(EmsHeapStartTest, ErrorWhileTheProgramEndsOnAnErrorIsNotReportedAgain) {
  ems_test::ChildResult r = ems_test::RunInChild([] {
    StartHeap(100);
    ems::ErrorHookProc = nullptr;
    ems::ErrorExitCode = 49;
    for (int i = 0; i < 8; ++i) ems::SaveContext();
    // Taken after StartHeap, so that it holds the heap's exit step and the chain still reaches it.
    StepBefore = platform::ExitProc;
    platform::ExitProc = ExitStepMeetingAHeapError;
    ems::EMSHeapStart(0);  // error 75
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 49);
  // Only error 75 is written; the slot line proves that the step carried on after its failed call,
  // and the exit code stays that of the first error.
  EXPECT_EQ(r.output, "\nEMSHeap: error 75\nslot 255\n");
}

}  // namespace
