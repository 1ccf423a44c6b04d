// The project-wide reset after a whole run's worth of work in this process
// (start-up with the EMS heap, a store open, the data directory locked, an
// error recorded, exit steps joined): every layer is back as at program
// start, and a second start-up then runs as in a fresh process.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "appdb/data_directory_lock.h"
#include "appdb/errors.h"
#include "appdb/exit_file_reset.h"
#include "appdb/messages.h"
#include "appdb/startup.h"
#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/status.h"
#include "ems/ems_heap.h"
#include "platform/directory_lock.h"
#include "platform/dos_calls.h"
#include "platform/ems_manager.h"
#include "platform/exit_chain.h"
#include "tests/appdb/appdb_support.h"
#include "tests/support/program_state.h"
#include "varrec/section_buffer.h"

namespace {

using appdb_test::AppDbTest;
using appdb_test::NotedValue;
using appdb_test::NoteValue;
using appdb_test::RunInChild;

void StartUp() {
  ASSERT_TRUE(platform::InstallEmsManager(64));
  int32_t request = 0;
  int32_t heap = 0;
  appdb::DatabaseStartUp(&request, &heap, 1024);
}

TEST_F(AppDbTest, AfterTheResetEveryLayerIsAsAtProgramStart) {
  StartUp();
  ASSERT_TRUE(engine::EngineReady);
  ASSERT_TRUE(ems::EMSHeapPresent());
  engine::KeySpecs specs = {};
  specs[0] = {6, 0};
  engine::CreateStore("S", 32, 1, specs);
  engine::RecordStore* store = nullptr;
  engine::OpenStore(&store, "S", false, false, false, false);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  const int dataHandle = store->DataFile.handle;
  appdb::LockDataDirectory("test", platform::DirectoryLock::Mode::kExclusive);
  appdb::ReportError(8, 4, 0, 194);
  appdb::JoinExitFileReset();

  test_support::ResetProgramState();
  EXPECT_FALSE(engine::EngineReady);
  EXPECT_FALSE(engine::PoolInEms);
  EXPECT_FALSE(ems::EMSHeapPresent());
  EXPECT_EQ(varrec::SectionBuffer, nullptr);
  EXPECT_EQ(appdb::ActiveSectionSize, 0u);
  EXPECT_EQ(appdb::PriorError(), 0u);
  EXPECT_EQ(platform::ExitProc, nullptr);
  EXPECT_EQ(::fcntl(dataHandle, F_GETFD), -1);  // the store's files closed
  platform::DirectoryLock other;
  EXPECT_EQ(other.Acquire(".", platform::DirectoryLock::Mode::kExclusive), platform::kDosOk);
}

TEST_F(AppDbTest, AfterTheResetASecondStartUpRunsAsInAFreshProcess) {
  StartUp();
  ASSERT_TRUE(engine::EngineReady);
  test_support::ResetProgramState();
  // In a child, so that a start-up that fails ends only the child.
  const auto result = RunInChild([] {
    ems::EMSHeapUnitStart();
    engine::EngineUnitStart();
    varrec::VarRecUnitStart();
    StartUp();
    NoteValue("ready", engine::EngineReady && ems::EMSHeapPresent() ? 1 : 0);
  });
  EXPECT_EQ(result.exitCode, appdb_test::kBodyReturned) << result.output;
  EXPECT_EQ(NotedValue("ready"), 1);
}

}  // namespace
