// The schema: key specifications, the existence test of a store's files,
// the creation of both databases (file bytes written out by hand from the
// data file and index file layouts) and the open of an existing store.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "appdb/errors.h"
#include "appdb/schema.h"
#include "appdb/startup.h"
#include "engine/engine.h"
#include "engine/record_store.h"
#include "engine/status.h"
#include "platform/dos_calls.h"
#include "tests/appdb/appdb_support.h"
#include "tests/support/call_faults.h"
#include "tests/support/child_process.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/power_loss.h"
#include "tests/support/store_images.h"

namespace {

using appdb_test::AppDbTest;
using appdb_test::Bytes;
using appdb_test::FileThere;
using appdb_test::ReadFileBytes;
using appdb_test::WriteFileBytes;
using appdb_test::WriteFileText;
using test_support::EmptyDataFile;
using test_support::EmptyIndexFile;
using test_support::KeyLayout;

// Page sizes 62 x length + 564: 6 -> 936, 10 -> 1184, 16 -> 1556, 32 -> 2548.
const std::vector<KeyLayout> kCustomerKeys = {{936, 0}, {1184, 1}, {1184, 1}, {2548, 1}};
// Listed in key order, like the specifications from FillActivityKeys: length 16 gives 62 x 16 +
// 564 = 1556, and the second number repeats the key's duplicates flag.
const std::vector<KeyLayout> kActivityKeys = {{1556, 0}, {2548, 1}};

// Fixture for tests that create or open stores, which need the engine started. The tests of
// DatabaseFilesExist use AppDbTest directly, since they only look for file names.
class SchemaTest : public AppDbTest {
 protected:
  void SetUp() override {
    AppDbTest::SetUp();
    int32_t request = 0;
    int32_t heap = 0;
    appdb::DatabaseStartUp(&request, &heap, 1024);
    // Cleared after the start-up, so that an error a test finds recorded comes from its own calls.
    appdb::VoErrors = {};
  }
  // Undoes SetUp in reverse: the database part shuts down before the base fixture takes its own
  // state away.
  void TearDown() override {
    appdb::DatabaseShutDown();
    AppDbTest::TearDown();
  }
};

using KeySpecTest = test_support::FreshStateTest;

TEST_F(KeySpecTest, CustomerKeysFillTheFirstFourEntriesOnly) {
  engine::KeySpecs specs;
  // The filler 99/7 equals none of the real specifications, so an entry that was not written can
  // be told from one that was.
  for (auto& s : specs) s = {99, 7};
  EXPECT_EQ(appdb::FillCustomerKeys(specs), 4);
  // The fifth pair is the filler: the function must not write past the four entries it reports.
  const engine::KeySpec expected[] = {{6, 0}, {10, 1}, {10, 1}, {32, 1}, {99, 7}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(specs[i].length, expected[i].length) << i;
    EXPECT_EQ(specs[i].duplicates, expected[i].duplicates) << i;
  }
}

TEST_F(KeySpecTest, ActivityKeysFillTheFirstTwoEntriesOnly) {
  engine::KeySpecs specs;
  for (auto& s : specs) s = {99, 7};
  EXPECT_EQ(appdb::FillActivityKeys(specs), 2);
  // Two real keys, then the filler, which shows that the third entry was left alone.
  const engine::KeySpec expected[] = {{16, 0}, {32, 1}, {99, 7}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(specs[i].length, expected[i].length) << i;
    EXPECT_EQ(specs[i].duplicates, expected[i].duplicates) << i;
  }
}

// One row of the truth table. With wanted true the question is whether either file is there, and
// the detail names the first one found; with wanted false it is whether both are there, and the
// detail names the first one missing. The data file is looked at before the index file. With only
// the data file present, wanted true answers true with CUSTDB._DA, and wanted false answers false
// with CUSTDB._IX.
struct ExistCase {
  bool data;
  bool index;
  bool wanted;
  bool answer;
  const char* detail;  // "previous": untouched
};

const ExistCase kExistCases[] = {
    {false, false, true, false, "previous"},
    {true, false, true, true, "CUSTDB._DA"},
    {false, true, true, true, "CUSTDB._IX"},
    {true, true, true, true, "CUSTDB._DA"},
    {false, false, false, false, "CUSTDB._DA"},
    {true, false, false, false, "CUSTDB._IX"},
    {false, true, false, false, "CUSTDB._DA"},
    {true, true, false, true, "previous"},
};

TEST_F(AppDbTest, DatabaseFilesExistBothWays) {
  for (const ExistCase& c : kExistCases) {
    SCOPED_TRACE(testing::Message() << "data " << c.data << " index " << c.index
                                    << " wanted " << c.wanted);
    // Files of the previous row would otherwise change this row's answer.
    std::remove("CUSTDB._DA");
    std::remove("CUSTDB._IX");
    if (c.data) WriteFileText("CUSTDB._DA", "d");
    if (c.index) WriteFileText("CUSTDB._IX", "i");
    // A known text, so that the rows expecting "previous" prove the detail was not written at all.
    appdb::SetErrorDetail("previous");
    EXPECT_EQ(appdb::DatabaseFilesExist("CUSTDB", c.wanted), c.answer);
    EXPECT_EQ(appdb::VoErrors.ErrorDetail, c.detail);
  }
}

TEST_F(AppDbTest, DatabaseFilesExistUsesBothSidesOfASplitName) {
  // The part before the semicolon names the data file and the part after it the index file; blanks
  // around either part are ignored.
  WriteFileText("ONE._DA", "d");
  WriteFileText("TWO._IX", "i");
  EXPECT_TRUE(appdb::DatabaseFilesExist(" ONE ; TWO ", false));
  std::remove("TWO._IX");
  // ONE now has both files, yet the answer is false: the index is looked for under the second name
  // only.
  WriteFileText("ONE._IX", "i");
  EXPECT_FALSE(appdb::DatabaseFilesExist("ONE;TWO", false));
  EXPECT_EQ(appdb::VoErrors.ErrorDetail, "TWO._IX");
}

TEST_F(SchemaTest, CreateDatabasesMakesTheFourEmptyFiles) {
  EXPECT_TRUE(appdb::CreateDatabases("CUSTDB", "ACTDB"));
  EXPECT_EQ(appdb::PriorError(), 0u);
  EXPECT_EQ(ReadFileBytes("CUSTDB._DA"), EmptyDataFile(297, 4));
  EXPECT_EQ(ReadFileBytes("CUSTDB._IX"), EmptyIndexFile(kCustomerKeys));
  EXPECT_EQ(ReadFileBytes("ACTDB._DA"), EmptyDataFile(512, 2));
  EXPECT_EQ(ReadFileBytes("ACTDB._IX"), EmptyIndexFile(kActivityKeys));
  EXPECT_EQ(ReadFileBytes("CUSTDB._IX").size(), 936u + 1184 + 1184 + 2548);
  // The whole directory is compared, so a working file left behind by the build would fail here
  // too.
  EXPECT_EQ(appdb_test::DirectoryNames(),
            (std::vector<std::string>{"ACTDB._DA", "ACTDB._IX", "CUSTDB._DA", "CUSTDB._IX"}));
}

// The databases a build reports as made are on disk: a power loss after it
// keeps the four files, whole (their contents and names committed).
TEST_F(SchemaTest, CreatedDatabasesOutliveAPowerLoss) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // The log lies beside the recorded directory, not in it, so it is no part of the image compared
  // below.
  const std::string log = std::string(here) + "/../created.log";
  const test_support::ChildResult child = test_support::RunInChild(
      [&] {
        test_support::InstallPowerLossRecorder(".", log);
        const bool made = appdb::CreateDatabases("CUSTDB", "ACTDB");
        test_support::RemovePowerLossRecorder();
        // A failed build must not pass for a finished one: status 3 fails the exit code check
        // before the log is read.
        if (!made) _exit(3);
      },
      0);
  ASSERT_EQ(child.exitCode, 0);
  const test_support::PowerLoss loss(log);
  ASSERT_EQ(loss.error(), "");
  std::remove(log.c_str());
  const test_support::DirectoryImage after = loss.After(0);
  const test_support::DirectoryImage expected = {
      {"ACTDB._DA", EmptyDataFile(512, 2)},
      {"ACTDB._IX", EmptyIndexFile(kActivityKeys)},
      {"CUSTDB._DA", EmptyDataFile(297, 4)},
      {"CUSTDB._IX", EmptyIndexFile(kCustomerKeys)}};
  EXPECT_EQ(after, expected);
}

// A commit of the new files that fails is the build's failure: the files of
// that store are deleted, as after a failed create, and the failure is
// recorded at the store's create place.
TEST_F(SchemaTest, AFailedCommitOfTheNewFilesFailsTheBuild) {
  for (const test_support::FileCall call :
       {test_support::FileCall::kCommit, test_support::FileCall::kSyncDirectory}) {
    // Fails the first such call, then the second, and so on. The loop ends at the first n that the
    // build never reaches, so each commit it makes has been failed once.
    for (int64_t n = 0;; ++n) {
      SCOPED_TRACE(test_support::FileCallName(call) + " " + std::to_string(n));
      // Leftovers of the previous turn would be refused as existing files (196) before any commit
      // was tried.
      for (const std::string& name : appdb_test::DirectoryNames()) std::remove(name.c_str());
      bool made = false;
      bool fired = false;
      {
        // The fault lives only in this block, and Fired must be asked before it ends.
        test_support::ScopedFileCallFault fault(call, n, false);
        made = appdb::CreateDatabases("CUSTDB", "ACTDB");
        fired = fault.Fired();
      }
      if (!fired) {
        EXPECT_TRUE(made);
        // If the very first call never fired, the build made no such call and the loop would have
        // tested nothing.
        EXPECT_GT(n, 0);
        break;
      }
      EXPECT_FALSE(made);
      // The third number is the place: 0 and 1 belong to the customer store, 2 and 3 to the
      // activity store. The even places go with 196, files already there, and the odd ones with
      // 197, a failed create.
      const bool customer = appdb::PriorError() == appdb::PackError(8, 5, 1, 197);
      const bool activity = appdb::PriorError() == appdb::PackError(8, 5, 3, 197);
      EXPECT_TRUE(customer || activity) << appdb::PriorError();
      const std::vector<std::string> left = appdb_test::DirectoryNames();
      // The two stores are built independently: the one whose commit failed leaves nothing, the
      // other keeps both files.
      const std::vector<std::string> other =
          customer ? std::vector<std::string>{"ACTDB._DA", "ACTDB._IX"}
                   : std::vector<std::string>{"CUSTDB._DA", "CUSTDB._IX"};
      EXPECT_EQ(left, other);
      if (HasFailure()) return;
    }
  }
}

// One existing file is enough to refuse its store: the data file keeps its text and no index is
// made beside it. The result is false even though the activity store was created.
TEST_F(SchemaTest, ExistingCustomerFileStillCreatesTheActivityDatabase) {
  WriteFileText("CUSTDB._DA", "old");
  EXPECT_FALSE(appdb::CreateDatabases("CUSTDB", "ACTDB"));
  EXPECT_EQ(appdb::PriorError(), appdb::PackError(8, 5, 0, 196));
  EXPECT_EQ(appdb::VoErrors.ErrorDetail, "CUSTDB._DA");
  EXPECT_EQ(ReadFileBytes("CUSTDB._DA"), (Bytes{'o', 'l', 'd'}));
  EXPECT_FALSE(FileThere("CUSTDB._IX"));
  EXPECT_EQ(ReadFileBytes("ACTDB._DA"), EmptyDataFile(512, 2));
  EXPECT_EQ(ReadFileBytes("ACTDB._IX"), EmptyIndexFile(kActivityKeys));
}

TEST_F(SchemaTest, AllFourFilesExistingCreatesNothing) {
  // Each file holds its own name, so a file overwritten or swapped with another shows up in the
  // comparison.
  for (const char* name : {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"})
    WriteFileText(name, name);
  EXPECT_FALSE(appdb::CreateDatabases("CUSTDB", "ACTDB"));
  // Both stores are refused; the customer's report at place 0 is replaced by the activity's at
  // place 2, because the last one recorded stands.
  EXPECT_EQ(appdb::PriorError(), appdb::PackError(8, 5, 2, 196));
  EXPECT_EQ(appdb::VoErrors.ErrorDetail, "ACTDB._DA");
  for (const char* name : {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"}) {
    const std::string text(name);
    EXPECT_EQ(ReadFileBytes(name), Bytes(text.begin(), text.end())) << name;
  }
}

// Only "not found" means absent: a database whose files cannot be checked
// (access denied, a failing disk) may be there and is never created over.
TEST_F(SchemaTest, FilesWhoseCheckFailsAreNotCreatedOver) {
  for (const char* name : {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"})
    WriteFileText(name, name);
  // Static because the replacement must be a plain function pointer, and a lambda that captured a
  // local variable could not be converted to one.
  static int failWith = 0;
  for (const int error : {platform::kDosAccessDenied, platform::kDosGeneralFailure}) {
    SCOPED_TRACE(error);
    failWith = error;
    platform::ScopedDosCall<int (*)(const char*, uint16_t*)> attributes(
        &platform::DosCallTable::getAttributes, [](const char*, uint16_t*) { return failWith; });
    EXPECT_FALSE(appdb::CreateDatabases("CUSTDB", "ACTDB"));
    EXPECT_EQ(appdb::PriorError(), appdb::PackError(8, 5, 2, 196));
    // Not missing: an open goes on to find out.
    EXPECT_TRUE(appdb::DatabaseFilesExist("CUSTDB", false));
  }
  for (const char* name : {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"}) {
    const std::string text(name);
    EXPECT_EQ(ReadFileBytes(name), Bytes(text.begin(), text.end())) << name;
  }
}

int RefusingCreate(const char*, int16_t*) { return platform::kDosAccessDenied; }

TEST_F(SchemaTest, FailedEngineCreatesRecordTheActivityFailureLast) {
  platform::ScopedDosCall create(&platform::DosCallTable::create, &RefusingCreate);
  EXPECT_FALSE(appdb::CreateDatabases("CUSTDB", "ACTDB"));
  // Both creates are refused, and place 3 is what remains. For 197 the detail is a number as text,
  // where 196 gives a file name.
  EXPECT_EQ(appdb::PriorError(), appdb::PackError(8, 5, 3, 197));
  EXPECT_EQ(appdb::VoErrors.ErrorDetail, "10140");
  EXPECT_TRUE(appdb_test::DirectoryNames().empty());
}

TEST_F(SchemaTest, FailedCustomerCreateIsRecordedWithItsPlace) {
  // An index file alone makes the activity store count as existing, and the detail names it
  // because there is no data file to be found first.
  WriteFileText("ACTDB._IX", "x");
  platform::ScopedDosCall create(&platform::DosCallTable::create, &RefusingCreate);
  EXPECT_FALSE(appdb::CreateDatabases("CUSTDB", "ACTDB"));
  // The activity store's existing file is recorded last.
  EXPECT_EQ(appdb::PriorError(), appdb::PackError(8, 5, 2, 196));
  EXPECT_EQ(appdb::VoErrors.ErrorDetail, "ACTDB._IX");
}

TEST_F(SchemaTest, OpenDatabaseOfMissingFilesRecords194) {
  // Only the index is missing, so the detail must name it, and the store pointer stays null.
  WriteFileBytes("CUSTDB._DA", EmptyDataFile(297, 4));
  engine::RecordStore* store = nullptr;
  EXPECT_FALSE(appdb::OpenDatabase(&store, "CUSTDB", false, 0));
  EXPECT_EQ(appdb::PriorError(), appdb::PackError(8, 4, 0, 194));
  EXPECT_EQ(appdb::VoErrors.ErrorDetail, "CUSTDB._IX");
  EXPECT_EQ(store, nullptr);
}

TEST_F(SchemaTest, OpenDatabaseOfAStoreLeftNotClosedRecords195) {
  Bytes data = EmptyDataFile(297, 4);
  // Both files are present and well formed apart from this byte, so the open gets past the test
  // for missing files (194) and fails in the engine, recorded as 195.
  data[20] = 1;  // NotClosed
  WriteFileBytes("CUSTDB._DA", data);
  WriteFileBytes("CUSTDB._IX", EmptyIndexFile(kCustomerKeys));
  engine::RecordStore* store = nullptr;
  EXPECT_FALSE(appdb::OpenDatabase(&store, "CUSTDB", false, 0));
  EXPECT_EQ(appdb::PriorError(), appdb::PackError(8, 4, 0, 195));
  EXPECT_EQ(appdb::VoErrors.ErrorDetail, "10010");
  EXPECT_EQ(engine::EngineError, engine::kNotClosedOrNoIndex);
}

struct ModeCase {
  uint8_t mode;
  bool readOnly;
};

TEST_F(SchemaTest, OpenDatabaseModes) {
  ASSERT_TRUE(appdb::CreateDatabases("CUSTDB", "ACTDB"));
  // Only modes 2 and 4 open the store read-only.
  const ModeCase cases[] = {{0, false}, {1, false}, {2, true}, {3, false}, {4, true}};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    engine::RecordStore* store = nullptr;
    ASSERT_TRUE(appdb::OpenDatabase(&store, "CUSTDB", false, c.mode));
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->ReadOnly, c.readOnly);
    EXPECT_EQ(store->KeyCount, 4);
    // Each mode needs a store that was closed properly; one still marked as not closed would make
    // the next open fail with 195.
    engine::CloseStore(&store);
    EXPECT_TRUE(engine::EngineOk);
  }
  // Nothing was changed: the files are as created.
  EXPECT_EQ(ReadFileBytes("CUSTDB._DA"), EmptyDataFile(297, 4));
}

}  // namespace
