// Database start-up and shutdown: the written-back settings, the four
// start-up failures with their displays and exit code 251, and the
// shutdown sequence with and without a start-up before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appdb/startup.h"
#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/status.h"
#include "ems/ems_heap.h"
#include "platform/ems_manager.h"
#include "platform/exit_chain.h"
#include "platform/heap.h"
#include "tests/appdb/appdb_support.h"
#include "varrec/section_buffer.h"

namespace {

using appdb_test::AppDbTest;
using appdb_test::NotedValue;
using appdb_test::NoteValue;
using appdb_test::RunInChild;

// Runs DatabaseStartUp and DatabaseShutDown under chosen heap and EMS conditions and checks the
// settings written back, the state of the engine and the EMS heap, and the memory given back. A
// failing start-up ends its process, so those tests run it in a child and compare the exit code or
// output; figures known only inside the child come back through NoteValue and NotedValue. The
// shutdown tests put counting calls into ShutdownCalls to see how often each step is tried.
const std::string kRule32(32, '_');

// The code becomes the second number of the message: 5 gives "Fatal Error: 9 5 251 0" between two
// rules, with an empty line at the end.
std::string FatalBlock(int code) {
  return kRule32 + "\nFatal Error: 9 " + std::to_string(code) + " 251 0\n" + kRule32 + "\n\n";
}

// An exit step of the child that notes the heap as the failure display saw
// it (the display is the last thing before the exit chain runs).
void NoteHeapAtExit() {
  NoteValue("memAvail", platform::MemAvail());
  NoteValue("maxAvail", platform::MaxAvail());
}
// Held outside the steps because an exit step is a plain function pointer and cannot carry the
// step it replaced.
platform::ExitStep SavedStep = nullptr;
// The chain clears ExitProc before it calls a step, so the saved step has to be put back here or
// the steps joined earlier would not run.
void HeapNotingStep() {
  platform::ExitProc = SavedStep;
  NoteHeapAtExit();
}
void JoinHeapNotingStep() {
  SavedStep = platform::ExitProc;
  platform::ExitProc = &HeapNotingStep;
}

// The request of 7 comes back as 0, because without EMS there is no pool to plan.
TEST_F(AppDbTest, StartUpWithoutEmsWritesBackThePlan) {
  int32_t request = 7;
  int32_t heap = 0;
  appdb::DatabaseStartUp(&request, &heap, 1024);
  EXPECT_EQ(request, 0);
  EXPECT_EQ(heap, 24768);
  EXPECT_TRUE(engine::EngineReady);
  EXPECT_FALSE(engine::PoolInEms);
  EXPECT_EQ(varrec::SectionBufferSize, 1024);
  EXPECT_EQ(appdb::ActiveSectionSize, 1024u);
  appdb::DatabaseShutDown();
}

TEST_F(AppDbTest, StartUpWithEmsStartsTheEmsHeap) {
  ASSERT_TRUE(platform::InstallEmsManager(100));
  int32_t request = 0;
  int32_t heap = 0;
  appdb::DatabaseStartUp(&request, &heap, 1024);
  EXPECT_EQ(request, 50);
  EXPECT_EQ(heap, 3648);
  EXPECT_TRUE(ems::EMSHeapPresent());
  EXPECT_TRUE(engine::PoolInEms);
  appdb::DatabaseShutDown();
  EXPECT_FALSE(ems::EMSHeapPresent());
  EXPECT_FALSE(engine::EngineReady);
  EXPECT_EQ(varrec::SectionBufferSize, 0);
  EXPECT_EQ(appdb::ActiveSectionSize, 0u);
  // A handle still in use here would mean EMS memory that the shutdown had not given back.
  EXPECT_EQ(platform::EmsHandlesInUse(), 0);
}

TEST_F(AppDbTest, StartUpWithoutSectionBufferTakesNone) {
  int32_t request = 0;
  int32_t heap = 0;
  appdb::DatabaseStartUp(&request, &heap, 0);
  EXPECT_EQ(varrec::SectionBufferSize, 0);
  EXPECT_EQ(appdb::ActiveSectionSize, 0u);
  appdb::DatabaseShutDown();
}

TEST_F(AppDbTest, ShutDownGivesTheHeapBack) {
  const uint32_t before = platform::MemAvail();
  int32_t request = 0;
  int32_t heap = 0;
  appdb::DatabaseStartUp(&request, &heap, 1024);
  EXPECT_LT(platform::MemAvail(), before);
  appdb::DatabaseShutDown();
  EXPECT_EQ(platform::MemAvail(), before);
}

TEST_F(AppDbTest, FailureFiveWhenTheHeapIsTooSmall) {
  const auto result = RunInChild([] {
    platform::HeapReset(16384);
    int32_t request = 0;
    int32_t heap = 0;
    appdb::DatabaseStartUp(&request, &heap, 1024);
  });
  EXPECT_EQ(result.exitCode, 251);
  EXPECT_EQ(result.output, FatalBlock(5));
}

// The plan itself succeeds, and the armed fault strikes when the EMS heap asks for its pages. The
// 87 in the display is the plan's leave figure for 100 pages.
TEST_F(AppDbTest, FailureSixWhenTheEmsHeapDoesNotStart) {
  const auto result = RunInChild([] {
    platform::InstallEmsManager(100);
    platform::ArmEmsFault(platform::kEmsAllocatePages, platform::kEmsNotEnoughFreePages);
    int32_t request = 0;
    int32_t heap = 0;
    appdb::DatabaseStartUp(&request, &heap, 1024);
  });
  EXPECT_EQ(result.exitCode, 251);
  EXPECT_EQ(result.output, "Init EMS error\nEMS pages to leave free 87\n" + FatalBlock(6));
}

TEST_F(AppDbTest, FailureEightWhenEngineSetUpFails) {
  // An engine that is set up already refuses a second set-up with 10450.
  const auto result = RunInChild([] {
    // Keeps all but 24768 bytes free. What remains must still cover the 24768 of the second plan,
    // or the start-up would end with failure 5 instead of 8.
    engine::EngineSetUp(false, platform::MemAvail() - 24768, 0);
    // Noted after the first set-up, because the start-up plans from the heap as that left it.
    NoteValue("freeAtPlan", platform::MemAvail());
    JoinHeapNotingStep();
    int32_t request = 0;
    int32_t heap = 0;
    appdb::DatabaseStartUp(&request, &heap, 1024);
  });
  EXPECT_EQ(result.exitCode, 251);
  const long long keep = NotedValue("freeAtPlan") - 24768;
  EXPECT_EQ(result.output,
            "Data base startup error :10450\n"
            "\n"
            "memory available.. " + std::to_string(NotedValue("memAvail")) + "\n" +
            "maximum available. " + std::to_string(NotedValue("maxAvail")) + "\n" +
            "Use heap.......... 24768\n"
            "leave free........ " + std::to_string(keep) + "\n" +
            "ems filer pages... 0\n" + FatalBlock(8));
}

// The 60000 bytes cover the planned 24768 and leave about 35232, too little for a section buffer
// of 40000. The engine is set up by then, hence the error 0 in the display.
TEST_F(AppDbTest, FailureNineWhenTheSectionBufferDoesNotFit) {
  const auto result = RunInChild([] {
    platform::HeapReset(60000);
    NoteValue("freeAtPlan", platform::MemAvail());
    JoinHeapNotingStep();
    int32_t request = 0;
    int32_t heap = 0;
    appdb::DatabaseStartUp(&request, &heap, 40000);
  });
  EXPECT_EQ(result.exitCode, 251);
  const long long keep = NotedValue("freeAtPlan") - 24768;
  // With a free block of 40000 the buffer would fit and this failure could not arise.
  ASSERT_LT(NotedValue("maxAvail"), 40000);
  EXPECT_EQ(result.output,
            "Data base startup error :0\n"
            "memory available.. " + std::to_string(NotedValue("memAvail")) + "\n" +
            "maximum available. " + std::to_string(NotedValue("maxAvail")) + "\n" +
            "Variable record... 40000\n"
            "Use heap.......... 24768\n"
            "leave free........ " + std::to_string(keep) + "\n" +
            "ems filer pages... 0\n"
            "\n" + FatalBlock(9));
}

TEST_F(AppDbTest, StartUpFailureRunsTheExitChainButNoShutdown) {
  // The fatal block ends the program without DatabaseShutDown: the engine
  // is still set up when the exit steps run.
  const auto result = RunInChild([] {
    platform::HeapReset(60000);
    SavedStep = platform::ExitProc;
    // A lambda converts to an exit step only without captures, so it reaches the step before it
    // through SavedStep.
    platform::ExitProc = [] {
      platform::ExitProc = SavedStep;
      NoteValue("engineReady", engine::EngineReady ? 1 : 0);
    };
    int32_t request = 0;
    int32_t heap = 0;
    appdb::DatabaseStartUp(&request, &heap, 40000);
  });
  EXPECT_EQ(result.exitCode, 251);
  EXPECT_EQ(NotedValue("engineReady"), 1);
}

// Counting stand-ins for the shutdown's engine calls.
std::vector<int16_t> ReleaseCodes;
std::vector<int16_t> CloseAllCodes;
std::vector<int16_t> ShutDownCodes;

// The real call runs first, so each entry is the error it left, and the number of entries is the
// number of tries.
void CountedReleaseLocks() {
  engine::ReleaseLocks();
  ReleaseCodes.push_back(engine::EngineError);
}
void CountedCloseAllStores() {
  engine::CloseAllStores();
  CloseAllCodes.push_back(engine::EngineError);
}
void CountedEngineShutDown() {
  engine::EngineShutDown();
  ShutDownCodes.push_back(engine::EngineError);
}

// The lists and ShutdownCalls are global: without the clearing, counts would carry over between
// tests, and without the restore, later tests would shut down through the counting calls.
class ShutdownTest : public AppDbTest {
 protected:
  void SetUp() override {
    AppDbTest::SetUp();
    ReleaseCodes.clear();
    CloseAllCodes.clear();
    ShutDownCodes.clear();
    appdb::ShutdownCalls = {&CountedReleaseLocks, &CountedCloseAllStores,
                            &CountedEngineShutDown};
  }
  void TearDown() override {
    appdb::RestoreShutdownCalls();
    AppDbTest::TearDown();
  }
};

// A failing step is given up after a fixed number of tries, 32 for the locks, 8 for the stores and
// 1 for the engine, and the next step still runs.
TEST_F(ShutdownTest, WithoutStartUpEveryStepFailsAndTheSequenceRunsToItsEnd) {
  appdb::DatabaseShutDown();
  EXPECT_EQ(ReleaseCodes, std::vector<int16_t>(32, engine::kNotSetUp));
  EXPECT_EQ(CloseAllCodes, std::vector<int16_t>(8, engine::kNotSetUp));
  EXPECT_EQ(ShutDownCodes, std::vector<int16_t>(1, engine::kNotSetUp));
  EXPECT_FALSE(ems::EMSHeapPresent());
}

// An error of 0 ends the tries, so each list has one entry. The parentheses matter: (1, 0) is one
// element of 0, while braces would make the two elements 1 and 0.
TEST_F(ShutdownTest, AfterStartUpEachStepSucceedsAtOnce) {
  int32_t request = 0;
  int32_t heap = 0;
  appdb::DatabaseStartUp(&request, &heap, 1024);
  appdb::DatabaseShutDown();
  EXPECT_EQ(ReleaseCodes, std::vector<int16_t>(1, 0));
  EXPECT_EQ(CloseAllCodes, std::vector<int16_t>(1, 0));
  EXPECT_EQ(ShutDownCodes, std::vector<int16_t>(1, 0));
  EXPECT_FALSE(engine::EngineReady);
}

}  // namespace
