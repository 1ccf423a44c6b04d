// DosFlush on every DOS version: commit where it exists, else a duplicate
// handle closed, else the file closed and opened again.
#include "engine/dos_file.h"
#include "engine/status.h"
#include "platform/dos_calls.h"
#include "tests/platform/scratch_dir.h"
#include "tests/support/fresh_state_test.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

using platform::DosCallTable;
using platform::DosCalls;
using platform::ScopedDosCall;
using testing_support::GetFile;
using testing_support::PutFile;
using testing_support::ScratchDir;

// Each entry ends in a space, so a whole sequence can be compared as one string, such as "dup
// close open ". Seeks and writes leave no mark here.
std::string Calls;  // the DOS calls made, in order
int CommitAnswer = 0;
int DuplicateAnswer = 0;
int DuplicateCloseAnswer = 0;
int16_t LastDuplicate = -1;

// A nonzero CommitAnswer is returned without touching the real file; zero lets the real commit
// run.
int TracedCommit(int16_t h) {
  Calls += "commit ";
  return CommitAnswer != 0 ? CommitAnswer : platform::DefaultDosCalls().commit(h);
}
// A planted error returns before *copy is written, so LastDuplicate keeps its old value. Otherwise
// the new handle is remembered, which lets TracedClose tell the duplicate from the file's own
// handle.
int TracedDuplicate(int16_t h, int16_t* copy) {
  Calls += "dup ";
  if (DuplicateAnswer != 0) return DuplicateAnswer;
  const int rc = platform::DefaultDosCalls().duplicate(h, copy);
  LastDuplicate = *copy;
  return rc;
}
// The real close runs before a planted answer replaces its result, so a test that fails the
// duplicate's close still leaves no open handle behind.
int TracedClose(int16_t h) {
  Calls += h == LastDuplicate ? "close-dup " : "close ";
  const int rc = platform::DefaultDosCalls().close(h);
  if (h == LastDuplicate && DuplicateCloseAnswer != 0) return DuplicateCloseAnswer;
  return rc;
}
int TracedOpen(const char* name, uint8_t mode, int16_t* h) {
  Calls += "open ";
  return platform::DefaultDosCalls().open(name, mode, h);
}

class DosFlushTest : public test_support::FreshStateTest {
 protected:
  // The file is opened and written before the traced entries go in, so Calls holds only what
  // DosFlush does. Each test starts with "abcdef" on disk and the position at 6.
  void SetUp() override {
    Calls.clear();
    CommitAnswer = 0;
    DuplicateAnswer = 0;
    DuplicateCloseAnswer = 0;
    LastDuplicate = -1;
    PutFile("A.DAT", "abc");
    file_ = MakeDosFile("A.DAT");
    DosOpen(file_, false, false);
    ASSERT_TRUE(EngineOk);
    DosSeek(file_, 3);
    DosWrite(file_, "def", 3);
    DosCalls.commit = &TracedCommit;
    DosCalls.duplicate = &TracedDuplicate;
    DosCalls.close = &TracedClose;
    DosCalls.open = &TracedOpen;
    ResetStatus();
  }
  // The default calls come back first, so this close is neither traced nor faked. A negative
  // handle means the file is already closed.
  void TearDown() override {
    platform::RestoreDosCalls();
    if (file_.handle >= 0) DosClose(file_);
  }
  ScratchDir dir_;
  DosFile file_;
};

TEST_F(DosFlushTest, CommitIsUsedWhereDosHasIt) {
  UseCommit = true;
  const int16_t handle = file_.handle;
  EXPECT_TRUE(DosFlush(file_));
  EXPECT_EQ(Calls, "commit ");
  EXPECT_EQ(file_.handle, handle);
  EXPECT_TRUE(EngineOk);
}

// Closing a duplicate commits nothing on this host: a failing commit (fsync
// meeting an I/O error) is the flush's failure, with the commit's error.
TEST_F(DosFlushTest, AFailedCommitFailsTheFlushWithItsError) {
  UseCommit = true;
  struct Case {
    int dosError;
    int16_t code;
  };
  // Only error 6 has a code of its own; 5 and 31 share kDosFailure. The flush still answers true,
  // because the file kept its handle: the failure shows in EngineError alone.
  for (const Case& c : {Case{31, kDosFailure}, Case{6, kInvalidHandle}, Case{5, kDosFailure}}) {
    CommitAnswer = c.dosError;
    Calls.clear();
    ResetStatus();
    const int16_t handle = file_.handle;
    EXPECT_TRUE(DosFlush(file_));
    EXPECT_EQ(Calls, "commit ");
    EXPECT_EQ(EngineError, c.code) << c.dosError;
    EXPECT_EQ(file_.handle, handle);
  }
}

TEST_F(DosFlushTest, WithoutCommitTheDuplicateIsClosed) {
  UseCommit = false;
  const int16_t handle = file_.handle;
  EXPECT_TRUE(DosFlush(file_));
  EXPECT_EQ(Calls, "dup close-dup ");
  EXPECT_EQ(file_.handle, handle);
  EXPECT_TRUE(EngineOk);
  // The file stays usable at its position.
  DosWrite(file_, "g", 1);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(GetFile("A.DAT"), "abcdefg");
}

TEST_F(DosFlushTest, AFailingCloseOfTheDuplicateIsReported) {
  UseCommit = false;
  struct Case {
    int dosError;
    int16_t code;
  };
  for (const Case& c : {Case{6, kInvalidHandle}, Case{31, kDosFailure}}) {
    // The duplicate is made normally and only its close answers an error. The file's own handle is
    // untouched, so the result is again true.
    DuplicateCloseAnswer = c.dosError;
    ResetStatus();
    EXPECT_TRUE(DosFlush(file_));
    EXPECT_EQ(EngineError, c.code);
  }
}

TEST_F(DosFlushTest, WithoutAFreeHandleTheFileIsClosedAndOpenedAgain) {
  UseCommit = false;
  DuplicateAnswer = platform::kDosTooManyOpenFiles;
  // False tells the caller that the file was closed, so the old position is gone and it must seek
  // before the next transfer.
  EXPECT_FALSE(DosFlush(file_));
  EXPECT_EQ(Calls, "dup close open ");
  EXPECT_TRUE(EngineOk);
  ASSERT_GE(file_.handle, 0);
  EXPECT_EQ(GetFile("A.DAT"), "abcdef");
  // Opened read/write again, at position 0.
  DosWrite(file_, "X", 1);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(GetFile("A.DAT"), "Xbcdef");
}

TEST_F(DosFlushTest, AFailedCloseIsNotFollowedByAnOpen) {
  UseCommit = false;
  DuplicateAnswer = platform::kDosTooManyOpenFiles;
  // This stands in for TracedClose, so it has to add "close " to the trace itself. It closes
  // nothing and answers error 6. The plus sign turns the lambda into a plain function pointer.
  ScopedDosCall guard(&DosCallTable::close, +[](int16_t) {
    Calls += "close ";
    return platform::kDosInvalidHandle;
  });
  EXPECT_FALSE(DosFlush(file_));
  EXPECT_EQ(Calls, "dup close ");
  EXPECT_EQ(EngineError, kInvalidHandle);
}

}  // namespace
}  // namespace engine
