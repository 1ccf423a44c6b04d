// Key insertion and deletion in journal mode: the journal is empty again
// after every operation and the index file is up to date without a flush;
// a write that fails anywhere inside a split, a merge or a root change is
// rolled back (10003, 10004) to the tree as it was, free chain included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "btree_support.h"
#include "platform/dos_calls.h"

namespace btree_test {
namespace {

using engine::EngineError;
using engine::EngineOk;

constexpr int kL = 5;
constexpr size_t kRow = 62 * kL + 564;

class JournalTest : public BtreeTest {
 protected:
  engine::RecordStore* OpenJournal(const std::string& name) {
    engine::RecordStore* store = nullptr;
    engine::OpenStore(&store, name, false, false, true, false);
    EXPECT_TRUE(EngineOk) << "open " << EngineError;
    return store;
  }
  static void CreateJ() {
    engine::KeySpecs specs = {};
    specs[0] = {kL, 0};
    engine::CreateStore("J", 32, 1, specs);
    ASSERT_TRUE(EngineOk);
  }
  static size_t JournalSize(const std::string& name) { return ReadFileBytes(name + "._DI").size(); }
};

TEST_F(JournalTest, EveryOperationLeavesAnEmptyJournalAndAnUpToDateIndex) {
  CreateJ();
  engine::RecordStore* store = OpenJournal("J");
  for (int n = 10; n <= 630; n += 10) {
    Insert(store, 1, 1000 + n, Num(n));
    ASSERT_EQ(JournalSize("J"), 1u) << n;
  }
  // Without any flush, the split and the new root are in the index file.
  const auto bytes = ReadFileBytes("J._IX");
  EXPECT_EQ(Slice(bytes, 3 * kRow, 6 + (kL + 9)), DiskPage(kL, 1, {{1320, 2, Num(320)}}));
  EXPECT_EQ(Slice(bytes, 0, 26), DiskKeyHeader(-1, 0, 3, kL, 3, false, 63));
  Remove(store, 1, 1010, Num(10));  // merge and dropped root
  EXPECT_EQ(JournalSize("J"), 1u);
  EXPECT_EQ(Slice(ReadFileBytes("J._IX"), 0, 26), DiskKeyHeader(3, 2, 3, kL, 1, false, 62));
  // The data file was never marked as not closed.
  EXPECT_EQ(ReadFileBytes("J._DA")[20], 0);
  Close(&store);
  store = Open("J");
  ExpectSound(store, 1);
}

struct Scenario {
  const char* what;
  std::function<void(engine::RecordStore*)> build;  // the state before
  bool insert;
  int n;  // the key inserted or removed
};

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"root split", [](engine::RecordStore* s) { BtreeTest::InsertRange(s, 1, 10, 620, 10); },
       true, 630},
      {"root split taking two pages from the free chain",
       [](engine::RecordStore* s) {
         BtreeTest::InsertRange(s, 1, 10, 630, 10);
         engine::RemoveKey(s, 1, 0, Num(10));  // merge: pages 3 and 2 are free
       },
       true, 5},
      {"shift into a sibling",
       [](engine::RecordStore* s) {
         BtreeTest::InsertRange(s, 1, 10, 630, 10);
         BtreeTest::InsertRange(s, 1, 15, 315, 10);
       },
       true, 3},
      {"borrow", [](engine::RecordStore* s) {
         BtreeTest::InsertRange(s, 1, 10, 640, 10);
       },
       false, 10},
      {"merge and dropped root",
       [](engine::RecordStore* s) { BtreeTest::InsertRange(s, 1, 10, 630, 10); }, false, 10},
      {"inner entry", [](engine::RecordStore* s) {
         BtreeTest::InsertRange(s, 1, 10, 640, 10);
       },
       false, 320},
  };
  return scenarios;
}

class JournalFaultTest : public JournalTest, public ::testing::WithParamInterface<int> {};

// For every write the operation makes, a store where exactly that write
// fails: the operation reports its roll-back code and the tree, its header
// and its free chain are as before, in memory and after reopening.
TEST_P(JournalFaultTest, AFailedWriteAnywhereIsRolledBack) {
  {
    const Scenario& sc = Scenarios()[GetParam()];
    SCOPED_TRACE(sc.what);
    bool succeeded = false;
    for (int fault = 0; fault < 200 && !succeeded; ++fault) {
      SCOPED_TRACE("failing write " + std::to_string(fault));
      unlink("J._DA");
      unlink("J._IX");
      unlink("J._DI");
      CreateJ();
      // The state before is built outside journal mode (quicker: no journal
      // flush per entry), then the store is opened in journal mode.
      engine::RecordStore* store = Open("J");
      sc.build(store);
      ASSERT_TRUE(EngineOk) << EngineError;
      Close(&store);
      store = OpenJournal("J");
      std::string error;
      const auto before = engine::ListEntries(store, 1, &error);
      const std::string shape = engine::TreeShape(store, 1);
      const auto header = Slice(ReadFileBytes("J._IX"), 0, 26);

      platform::ArmWriteFault(fault, platform::IoSeam::Fault::kFail);
      if (sc.insert) {
        engine::InsertKey(store, 1, 1000 + sc.n, Num(sc.n));
      } else {
        engine::RemoveKey(store, 1, 0, Num(sc.n));
      }
      const bool armed = platform::Seam.writesUntilFault >= 0;
      platform::DisarmWriteFault();
      const int16_t rolledBack =
          sc.insert ? engine::kAddKeyRolledBack : engine::kDeleteKeyRolledBack;
      if (EngineOk) {
        ASSERT_TRUE(armed) << "the fault hit but the operation succeeded";
        succeeded = true;
      } else if (EngineError == rolledBack) {
        ASSERT_EQ(engine::ListEntries(store, 1, &error), before);
        ASSERT_EQ(engine::TreeShape(store, 1), shape);
        ASSERT_EQ(engine::CheckTree(store, 1), "");
        ASSERT_EQ(Slice(ReadFileBytes("J._IX"), 0, 26), header);
        ASSERT_EQ(JournalSize("J"), 1u);
      } else {
        // Only the commit may fail otherwise: the operation is complete on
        // disk, its images still in the journal, which the next open rolls
        // back.
        ASSERT_EQ(EngineError, engine::kDosFailure);
        ASSERT_GT(JournalSize("J"), 1u);
      }
      const bool after = EngineOk;
      Close(&store);
      store = Open("J");
      ASSERT_EQ(engine::CheckTree(store, 1), "");
      if (!after) {
        ASSERT_EQ(engine::ListEntries(store, 1, &error), before);
      }
      Close(&store);
    }
    EXPECT_TRUE(succeeded);
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, JournalFaultTest,
                         ::testing::Range(0, static_cast<int>(Scenarios().size())));

}  // namespace
}  // namespace btree_test
