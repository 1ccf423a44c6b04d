// Tests of the engine's outer shell: the unit start (critical-error trap,
// exit step), engine set-up and shutdown with and without expanded memory,
// and the exit step at the program's end, also after the EMS heap stopped.
#include <gtest/gtest.h>

#include <vector>

#include "ems/ems_heap.h"
#include "engine/dos_file.h"
#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/index_page.h"
#include "engine/page_pool.h"
#include "engine/status.h"
#include "engine/stores.h"
#include "platform/dos_calls.h"
#include "platform/exit_chain.h"
#include "platform/heap.h"
#include "tests/engine/page_pool_fixture.h"
#include "tests/support/fresh_state_test.h"

namespace {

using namespace engine;
using pool_test::ReadFileBytes;

// Creates and opens a store "S": record length 30, one key of length 6.
RecordStore* OpenStoreS() {
  KeySpecs specs = {};
  specs[0] = {6, 0};
  CreateStore("S", 30, 1, specs);
  EXPECT_TRUE(EngineOk) << EngineError;
  RecordStore* store = nullptr;
  OpenStore(&store, "S", false, false, false, false);
  EXPECT_TRUE(EngineOk) << EngineError;
  return store;
}

void AddRecord(RecordStore* store) {
  uint8_t record[30] = {};
  record[4] = 'R';
  RecRef ref = 0;
  InsertRecord(store, &ref, record);
  EXPECT_TRUE(EngineOk) << EngineError;
}

// Reads the mark from the file on disk, not from the open store, so it shows what a later open
// would find: 1 after a change, 0 once the store has been closed properly. A file shorter than 21
// bytes makes at() throw.
uint8_t NotClosedByte() { return ReadFileBytes("S._DA").at(20); }

// Each test begins with the unit started but the engine not set up, and calls EngineSetUp itself
// with the memory limits it needs.
class EngineSetUpTest : public pool_test::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    EngineUnitStart();
  }
};

// --- unit start and the critical-error trap ------------------------------

std::vector<uint16_t> EarlierHandlerCalls;
// Answers kInt24Abort because that differs from kInt24Fail, the answer given when there is no
// earlier handler. The result alone then shows which way an error went.
uint8_t EarlierHandler(uint16_t info) {
  EarlierHandlerCalls.push_back(info);
  return platform::kInt24Abort;
}

platform::InterruptVector EarlierVector() {
  platform::InterruptVector v;
  v.critical = &EarlierHandler;
  return v;
}

using EngineUnitStartTest = test_support::FreshStateTest;

TEST_F(EngineUnitStartTest, TrapIsInstalledOverTheEarlierHandlerAndPutBackAtExit) {
  // The handler has to be in place before the unit start, which saves what the vector holds at
  // that moment.
  platform::DosCalls.setVector(0x24, EarlierVector());
  EngineUnitStart();
  EngineUnitStart();  // a second start must not save the trap as the earlier handler
  EXPECT_EQ(platform::DosCalls.getVector(0x24).critical, &CriticalErrorTrap);
  EXPECT_FALSE(EngineReady);
  // The information word must reach the earlier handler unchanged and its answer must come back.
  // Had the second start saved the trap itself, this call would not get to EarlierHandler.
  EXPECT_EQ(PassOnCriticalError(0x0107), platform::kInt24Abort);
  EXPECT_EQ(EarlierHandlerCalls, std::vector<uint16_t>{0x0107});
  platform::RunExitChain();
  EXPECT_EQ(platform::DosCalls.getVector(0x24).critical, &EarlierHandler);
}

TEST_F(EngineUnitStartTest, WithoutAnEarlierHandlerOtherErrorsFailTheCall) {
  // An empty vector has no critical handler to call, so the error must be answered with
  // kInt24Fail.
  platform::DosCalls.setVector(0x24, platform::InterruptVector{});
  EngineUnitStart();
  EXPECT_EQ(PassOnCriticalError(0x0005), platform::kInt24Fail);
  platform::RunExitChain();
}

std::vector<bool> TrapSeenByEarlierStep;
platform::ExitStep StepBefore = nullptr;
void EarlierStep() {
  // A step passes the chain on by putting the step before it back into ExitProc. This is what lets
  // the chain end with ExitProc null.
  platform::ExitProc = StepBefore;
  TrapSeenByEarlierStep.push_back(platform::DosCalls.getVector(0x24).critical ==
                                  &CriticalErrorTrap);
}

TEST_F(EngineUnitStartTest, ExitStepRunsBeforeTheStepsThatJoinedEarlier) {
  // Saved before ExitProc is overwritten; the other way round, EarlierStep would name itself as
  // its predecessor. The engine joins last and therefore runs first.
  StepBefore = platform::ExitProc;
  platform::ExitProc = &EarlierStep;
  EngineUnitStart();
  platform::RunExitChain();
  // The engine's step already put the earlier handler back.
  EXPECT_EQ(TrapSeenByEarlierStep, std::vector<bool>{false});
  EXPECT_EQ(platform::ExitProc, nullptr);
}

// --- set-up ------------------------------------------------------------------

struct VersionCase {
  // The major version is in the high byte and the minor in the low one: 0x031E is 3 and 30, so DOS
  // 3.30, and 0x031D is 3.29, just below the limit.
  uint16_t version;
  bool commit;
};
// The entry in the DOS call table is a plain function pointer, which cannot carry a value, so the
// version to report is passed through this global.
uint16_t FakeVersion = 0;
uint16_t ReportFakeVersion() { return FakeVersion; }

class CommitVersionTest : public EngineSetUpTest,
                          public ::testing::WithParamInterface<VersionCase> {};

TEST_P(CommitVersionTest, CommitIsUsedFromDosThreeThirtyOn) {
  FakeVersion = GetParam().version;
  platform::ScopedDosCall<uint16_t (*)()> version(&platform::DosCallTable::version,
                                                   &ReportFakeVersion);
  // Starts from the opposite of the expected value, so the test passes only if EngineSetUp really
  // sets the flag.
  UseCommit = !GetParam().commit;
  EngineSetUp(false, 0, 0);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(UseCommit, GetParam().commit);
}

INSTANTIATE_TEST_SUITE_P(Versions, CommitVersionTest,
                         ::testing::Values(VersionCase{0x0300, false}, VersionCase{0x031D, false},
                                           VersionCase{0x031E, true}, VersionCase{0x0400, true},
                                           VersionCase{0x0616, true}),
                         [](const auto& info) {
                           // Both parts are written in decimal, so 0x031E gives "Dos3_30".
                           // GoogleTest allows only letters, digits and underscores here, hence no
                           // dot.
                           return "Dos" + std::to_string(info.param.version >> 8) + "_" +
                                  std::to_string(info.param.version & 0xFF);
                         });

TEST_F(EngineSetUpTest, WithoutEmsHeapTheEmsPagesAreIgnored) {
  ems::EMSHeapUnitStart();
  const uint32_t result = EngineSetUp(true, kPoolCapFlag, 40);
  ASSERT_TRUE(EngineOk);
  // The result holds the number of EMS pages in its upper 16 bits and the number of heap pages in
  // the lower 16. A plain 8 means that none of the 40 EMS pages asked for was used.
  EXPECT_EQ(result, 8u);
  EXPECT_FALSE(PoolInEms);
  EXPECT_TRUE(EngineReady);
}

TEST_F(EngineSetUpTest, FailedSetUpLeavesTheEngineNotReady) {
  // The heap to be left free is chosen so that the pool may take seven buffers with their
  // descriptors and one byte more. Seven is one too few: the call returns the number it could get
  // and fails.
  const uint32_t keep = platform::MemAvail() - 7 * (kPageBufferSize + kDescriptorHeap) - 1;
  EXPECT_EQ(EngineSetUp(false, keep, 0), 7u);
  EXPECT_EQ(EngineError, kTooFewBuffers);
  EXPECT_FALSE(EngineReady);
  ReleaseLocks();
  EXPECT_EQ(EngineError, kNotSetUp);
  // A later set-up with room enough works.
  EngineSetUp(false, 0, 0);
  EXPECT_TRUE(EngineOk);
}

TEST_F(EngineSetUpTest, SetUpStartsWithACleanStatusAndNoCallMarked) {
  Fail(kKeyNotFound);
  // A mark left standing would make the next public call fail with kCallInProgress, so the set-up
  // has to clear it along with the status.
  CallInProgress = true;
  EngineSetUp(false, 0, 0);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(EngineError, 0);
  EXPECT_FALSE(CallInProgress);
}

// --- shutdown ----------------------------------------------------------------

TEST_F(EngineSetUpTest, ShutDownClosesEveryStoreAndGivesTheHeapBack) {
  // Measured before the set-up, so the comparison at the end covers the pool as well as the memory
  // of the store.
  const uint32_t heap = platform::MemAvail();
  EngineSetUp(false, 0, 0);
  RecordStore* store = OpenStoreS();
  AddRecord(store);
  // The mark is on disk as soon as the record is inserted, not only when the store is closed.
  EXPECT_EQ(NotClosedByte(), 1);
  EngineShutDown();
  ASSERT_TRUE(EngineOk);
  EXPECT_FALSE(EngineReady);
  EXPECT_EQ(NotClosedByte(), 0);
  EXPECT_EQ(inner::FirstStore(), nullptr);
  EXPECT_EQ(platform::MemAvail(), heap);
  EXPECT_EQ(HeadDescriptor(), nullptr);
}

TEST_F(EngineSetUpTest, ShutDownWhoseCloseFailsKeepsTheEngineReady) {
  EngineSetUp(false, 0, 0);
  RecordStore* store = OpenStoreS();
  AddRecord(store);
  // From the first write on, all writes fail, so the store cannot be closed. The shutdown must
  // then keep the pool, whose buffers may hold pages not yet written.
  platform::ArmWriteFault(0, platform::IoSeam::Fault::kFail, true);
  EngineShutDown();
  EXPECT_EQ(EngineError, kDosFailure);
  EXPECT_TRUE(EngineReady);
  EXPECT_NE(HeadDescriptor(), nullptr);
  platform::DisarmWriteFault();
  // With the fault gone, the same call finishes the job. A failed shutdown can simply be repeated,
  // without a new set-up.
  EngineShutDown();
  EXPECT_TRUE(EngineOk);
  EXPECT_FALSE(EngineReady);
  EXPECT_EQ(NotClosedByte(), 0);
}

// --- the exit step -----------------------------------------------------------

TEST_F(EngineSetUpTest, ExitStepClosesTheStoresStillOpen) {
  EngineSetUp(false, 0, 0);
  RecordStore* store = OpenStoreS();
  AddRecord(store);
  InsertKey(store, 1, 1, "KEYONE");
  ASSERT_TRUE(EngineOk) << EngineError;
  // Leaves an old error standing, to show that it does not keep the exit step from closing the
  // stores.
  Fail(kKeyNotFound);
  platform::RunExitChain();
  EXPECT_TRUE(EngineOk);  // the step resets the status pair
  EXPECT_EQ(NotClosedByte(), 0);
  EXPECT_EQ(inner::FirstStore(), nullptr);
  // The key's root page reached the index file: one item, "KEYONE".
  const std::vector<uint8_t> index = ReadFileBytes("S._IX");
  // The page size for keys of length 6 serves as an offset too: the root is the second page of the
  // index file, so the file must hold at least two pages.
  const uint32_t root = PageSizeFor(6);
  ASSERT_GE(index.size(), 2 * root);
  EXPECT_EQ(index[root], 1);
  // The key text starts 14 bytes into the page. The string is read up to a zero byte, so the
  // comparison also requires one right after the six characters.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&index[root + 14])), "KEYONE");
}

class EngineExitEmsTest : public pool_test::EmsPoolTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, so that the engine's exit step joins the chain after the heap's
    // and runs before it. Tests of the opposite order stop the heap by hand.
    EmsPoolTest::SetUp();
    EngineUnitStart();
  }
};

TEST_F(EngineExitEmsTest, SetUpAndShutDownKeepTheCallersMapping) {
  // The engine maps its own EMS pages while it works. The caller's mapping is therefore checked
  // after the set-up, after a key insertion and after the shutdown.
  MapCallerPages();
  // Five EMS pages in the upper half and three heap pages in the lower make a pool of eight.
  EXPECT_EQ(EngineSetUp(false, kPoolCapFlag, 5), (5u << 16) | 3u);
  ASSERT_TRUE(PoolInEms);
  ExpectCallerPagesMapped();
  RecordStore* store = OpenStoreS();
  InsertKey(store, 1, 1, "KEYONE");
  ASSERT_TRUE(EngineOk) << EngineError;
  ExpectCallerPagesMapped();
  EngineShutDown();  // its close writes the EMS page back
  ASSERT_TRUE(EngineOk);
  ExpectCallerPagesMapped();
  EXPECT_EQ(ReadFileBytes("S._IX").at(PageSizeFor(6)), 1);
}

TEST_F(EngineExitEmsTest, FailedSetUpWithEmsKeepsTheCallersMapping) {
  MapCallerPages();
  const uint32_t keep = platform::MemAvail() - 2 * kDescriptorHeap;
  // Room for two EMS descriptors only.
  EXPECT_EQ(EngineSetUp(false, keep, 30) >> 16, 1u);
  EXPECT_EQ(EngineError, kTooFewBuffers);
  EXPECT_FALSE(EngineReady);
  // The error path has to put the mapping back just as the successful one does.
  ExpectCallerPagesMapped();
}

TEST_F(EngineExitEmsTest, ExitStepWithTheEmsHeapAliveWritesTheEmsPages) {
  EngineSetUp(false, kPoolCapFlag, 8);
  ASSERT_TRUE(PoolInEms);
  RecordStore* store = OpenStoreS();
  AddRecord(store);
  InsertKey(store, 1, 1, "KEYONE");
  ASSERT_TRUE(EngineOk) << EngineError;
  // Here the engine's step joined the chain after the heap's, so it runs
  // while the heap is still there.
  platform::RunExitChain();
  EXPECT_EQ(NotClosedByte(), 0);
  EXPECT_EQ(ReadFileBytes("S._IX").at(PageSizeFor(6)), 1);
}

TEST_F(EngineExitEmsTest, ExitStepAfterTheEmsHeapStoppedLeavesTheStoreMarkedNotClosed) {
  EngineSetUp(false, kPoolCapFlag, 8);
  ASSERT_TRUE(PoolInEms);
  RecordStore* store = OpenStoreS();
  AddRecord(store);
  InsertKey(store, 1, 1, "KEYONE");
  ASSERT_TRUE(EngineOk) << EngineError;
  // Taken after the insertion, while the changed page is still only in EMS. The file must keep
  // exactly this content once that memory is gone.
  const std::vector<uint8_t> index = ReadFileBytes("S._IX");
  ems::EMSHeapStop();  // as the exit chain does before the engine's step
  platform::RunExitChain();
  EXPECT_EQ(NotClosedByte(), 1);
  EXPECT_EQ(ReadFileBytes("S._IX"), index);  // no page was written from lost memory
  // The store leaves the list although its pages could not be written; the mark of 1 in the data
  // file is what tells of the loss.
  EXPECT_EQ(inner::FirstStore(), nullptr);
}

TEST_F(EngineExitEmsTest, ExitStepAfterTheEmsHeapStoppedClosesStoresWithCleanEmsPages) {
  EngineSetUp(false, kPoolCapFlag, 8);
  RecordStore* store = OpenStoreS();
  InsertKey(store, 1, 1, "KEYONE");
  // Writes the changed page to disk, so losing its copy in EMS loses no data and the exit step can
  // close the store normally.
  FlushStore(store);
  ASSERT_TRUE(EngineOk) << EngineError;
  RecRef ref = 0;
  LookupKey(store, 1, &ref, "KEYONE");  // the page is cached, clean
  ASSERT_TRUE(EngineOk) << EngineError;
  ems::EMSHeapStop();
  platform::RunExitChain();
  EXPECT_EQ(NotClosedByte(), 0);
  EXPECT_EQ(inner::FirstStore(), nullptr);
}

TEST_F(EngineExitEmsTest, NestedPublicCallDuringAnEmsCallIsRefused) {
  EngineSetUp(false, kPoolCapFlag, 8);
  ASSERT_TRUE(PoolInEms);
  RecordStore* store = OpenStoreS();
  // Stands in for an outer call still at work, as when a public call is made from inside another
  // one.
  ASSERT_TRUE(EntryGuard(store, 1));
  // The new store has no records, so 0 is also the true count. Only the error code tells the
  // refusal from an answer.
  EXPECT_EQ(RecordCount(store), 0);
  EXPECT_EQ(EngineError, kCallInProgress);
  ResetStatus();
  ExitGuard(store);
  // After ExitGuard the same call is accepted, so the refusal left no mark behind.
  EXPECT_EQ(RecordCount(store), 0);
  EXPECT_TRUE(EngineOk);
}

}  // namespace
