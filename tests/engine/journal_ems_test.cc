// The roll-back with the page pool in expanded memory: at open, where no
// page was touched before, the replay switches to the engine's mapping
// itself and back; inside a failed key operation the call has switched
// already. Either way the caller's own mapping is there afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/journal.h"
#include "engine/page_pool.h"
#include "engine/tree_check.h"
#include "platform/dos_calls.h"
#include "tests/engine/journal_support.h"
#include "tests/engine/page_pool_fixture.h"

namespace journal_test {
namespace {

using btree_test::DiskItem;
using btree_test::DiskKeyHeader;
using btree_test::DiskPage;
using btree_test::Num;
using btree_test::Slice;
using engine::EngineError;
using engine::EngineOk;
using engine::RecordStore;

constexpr int kL = 5;

class EmsJournalTest : public pool_test::EmsPoolTest {
 protected:
  void SetUp() override {
    EmsPoolTest::SetUp();
    engine::EngineUnitStart();
    MapCallerPages();
    engine::EngineSetUp(false, engine::kPoolCapFlag, 8);
    ASSERT_TRUE(EngineOk) << EngineError;
    ASSERT_TRUE(engine::PoolInEms);
    engine::KeySpecs specs = {};
    specs[0] = {kL, 0};
    engine::CreateStore("J", 32, 1, specs);
    ASSERT_TRUE(EngineOk) << EngineError;
  }
  void TearDown() override {
    if (engine::EngineReady) engine::EngineShutDown();
    EmsPoolTest::TearDown();
  }
  static RecordStore* Open(bool journal) {
    RecordStore* store = nullptr;
    engine::OpenStore(&store, "J", false, false, journal, false);
    EXPECT_TRUE(EngineOk) << EngineError;
    return store;
  }
};

TEST_F(EmsJournalTest, RollBackAtOpenSwitchesToTheEngineMappingAndBack) {
  RecordStore* store = Open(false);
  for (int n = 10; n <= 30; n += 10) engine::InsertKey(store, 1, 1000 + n, Num(n));
  engine::CloseStore(&store);
  ASSERT_TRUE(EngineOk) << EngineError;

  const std::vector<DiskItem> items = {{1020, 0, Num(20)}};
  Bytes journal = {0x00};
  AppendBytes(journal, PageRecord(1, kL, 1, 0, items));
  AppendBytes(journal, HeaderRecord(1, DiskKeyHeader(-1, 0, 1, kL, 1, false, 1), -2));
  pool_test::WriteFileBytes("J._DI", journal);

  platform::ResetEmsCallCounts();
  store = Open(false);
  ASSERT_NE(store, nullptr);
  ExpectCallerPagesMapped();
  EXPECT_EQ(engine::CallerEmsContext, 0);
  EXPECT_GT(platform::EmsCallCount(platform::kEmsSavePageMap), 0u);
  const Bytes index = pool_test::ReadFileBytes("J._IX");
  EXPECT_EQ(Slice(index, engine::PageSizeFor(kL), 6 + kL + 9), DiskPage(kL, 0, items));
  EXPECT_EQ(engine::CheckTree(store, 1), "");
  engine::CloseStore(&store);
  ASSERT_TRUE(EngineOk) << EngineError;
  ExpectCallerPagesMapped();
}

TEST_F(EmsJournalTest, RolledBackInsertKeepsTheCallersMapping) {
  RecordStore* store = Open(true);
  for (int n = 10; n <= 620; n += 10) engine::InsertKey(store, 1, 1000 + n, Num(n));
  ASSERT_TRUE(EngineOk) << EngineError;
  ExpectCallerPagesMapped();
  const std::string shape = engine::TreeShape(store, 1);
  ASSERT_EQ(shape, "p1:62");
  ASSERT_TRUE(engine::EntryGuard(store));
  engine::ExitGuard(store);  // the mapping back after the checker's reads

  // Writes 0..3 are the root's image, the row of the new page, the header's
  // image and the row of the new root; 4..6 write the three pages: the
  // second of them fails.
  platform::ArmWriteFault(5, platform::IoSeam::Fault::kFail);
  engine::InsertKey(store, 1, 1315, Num(315));
  platform::DisarmWriteFault();
  EXPECT_EQ(EngineError, engine::kAddKeyRolledBack);
  ExpectCallerPagesMapped();
  EXPECT_EQ(engine::TreeShape(store, 1), shape);
  EXPECT_EQ(engine::CheckTree(store, 1), "");
  EXPECT_EQ(pool_test::ReadFileBytes("J._DI"), Bytes{0x00});
  // The checker's page reads run outside any call; the close's exit guard
  // gives the caller's mapping back.
  engine::CloseStore(&store);
  ASSERT_TRUE(EngineOk) << EngineError;
  ExpectCallerPagesMapped();
}

}  // namespace
}  // namespace journal_test
