// The start order of the programs' parts as the exit chain shows it: after
// the start and a start-up with the page pool in EMS, the exit steps run in
// the reverse order of joining: the EMS heap's step, then ExitFileReset,
// then the engine's exit step, then whatever was there before the start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "appdb/exit_file_reset.h"
#include "appdb/program_start.h"
#include "appdb/startup.h"
#include "engine/guards.h"
#include "engine/status.h"
#include "ems/ems_heap.h"
#include "platform/exit_chain.h"
#include "tests/appdb/appdb_support.h"
#include "tests/support/fresh_state_test.h"

namespace {

using appdb_test::NotedValue;
using appdb_test::NoteValue;
using appdb_test::RunInChild;

// The step that was in the chain before the program's parts started.
void StepBeforeTheStart() { platform::ExitProc = nullptr; }

// Runs the step now at the head of the chain, as the chain itself does.
void RunOneStep() {
  const platform::ExitStep step = platform::ExitProc;
  platform::ExitProc = nullptr;
  step();
}

using ProgramStartTest = test_support::FreshStateTest;

TEST_F(ProgramStartTest, ExitStepsRunEmsHeapThenExitFileResetThenTheEngine) {
  char pattern[] = "/tmp/appdb_start_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  ASSERT_EQ(chdir(pattern), 0);
  const auto result = RunInChild([] {
    platform::ExitProc = &StepBeforeTheStart;
    appdb::StartProgramParts();
    NoteValue("headIsReset", platform::ExitProc == &appdb::ExitFileReset);
    int32_t request = 0;
    int32_t heap = 0;
    appdb::DatabaseStartUp(&request, &heap, 1024);
    NoteValue("pool", request);
    NoteValue("emsHeapUp", ems::EMSHeapPresent());

    RunOneStep();  // the EMS heap's step, joined last
    NoteValue("1.emsHeapUp", ems::EMSHeapPresent());
    NoteValue("1.nextIsReset", platform::ExitProc == &appdb::ExitFileReset);

    engine::Fail(engine::kDiskFull);
    RunOneStep();  // ExitFileReset
    NoteValue("2.engineOk", engine::EngineOk);
    NoteValue("2.nextIsBefore", platform::ExitProc == &StepBeforeTheStart);
    NoteValue("2.chainGoesOn", platform::ExitProc != nullptr);

    RunOneStep();  // the engine's exit step, joined first
    NoteValue("3.nextIsBefore", platform::ExitProc == &StepBeforeTheStart);
    platform::ExitProc = nullptr;
  });
  EXPECT_EQ(result.exitCode, appdb_test::kBodyReturned);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(NotedValue("headIsReset"), 1);
  // The machine's 2048 free EMS pages: the automatic plan puts 50 buffers
  // in EMS, so the EMS heap started and joined the chain.
  ASSERT_EQ(NotedValue("pool"), 50);
  EXPECT_EQ(NotedValue("emsHeapUp"), 1);
  EXPECT_EQ(NotedValue("1.emsHeapUp"), 0);
  EXPECT_EQ(NotedValue("1.nextIsReset"), 1);
  EXPECT_EQ(NotedValue("2.engineOk"), 1);
  EXPECT_EQ(NotedValue("2.nextIsBefore"), 0);
  EXPECT_EQ(NotedValue("2.chainGoesOn"), 1);
  EXPECT_EQ(NotedValue("3.nextIsBefore"), 1);
  std::remove("child_notes.txt");
  ASSERT_EQ(chdir("/"), 0);
  rmdir(pattern);
}

}  // namespace
