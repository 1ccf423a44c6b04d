// Damaged index pages: a page that claims more than 62 items, a key without
// its zero byte, a child that leads back up the tree, a child beyond the
// pages in use. Every operation that meets one is refused with 10010 and
// nothing is read or written outside a buffer. Also a failed page
// allocation during a split.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "btree_support.h"
#include "engine/page_check.h"
#include "platform/dos_calls.h"
#include "tests/support/fresh_state_test.h"

namespace btree_test {
namespace {

using engine::EngineError;
using engine::EngineOk;

constexpr int kL = 5;
constexpr size_t kRow = 62 * kL + 564;  // one key: the row is its page

class DamageTest : public BtreeTest {
 protected:
  // 10..310 in page 1, 320 in the root (page 3), 330..630 in page 2.
  void BuildAndClose() {
    engine::RecordStore* store = Make("T", {{kL, 0}});
    InsertRange(store, 1, 10, 630, 10);
    ASSERT_EQ(engine::TreeShape(store, 1), "p3:1 | p1:31 p2:31");
    Close(&store);
  }
  static std::vector<uint8_t> Le32(int32_t v) {
    std::vector<uint8_t> out;
    Put32(out, v);
    return out;
  }
};

struct Damage {
  const char* what;
  size_t offset;               // in the index file
  std::vector<uint8_t> bytes;  // written there
  std::string probe;           // a key whose search meets the damaged page
};

TEST_F(DamageTest, DamagedPagesAreRefused) {
  const std::vector<Damage> cases = {
      {"root claims 63 items", 3 * kRow, {63, 0}, Num(320)},
      {"root claims 65535 items", 3 * kRow, {0xFF, 0xFF}, Num(320)},
      {"leaf key without zero byte", 1 * kRow + 14, {'0', '0', '0', '1', '0', 'X'}, Num(10)},
      {"last leaf key without zero byte", 2 * kRow + 6 + 30 * (kL + 9) + 8,
       {'9', '9', '9', '9', '9', '9'}, Num(630)},
      {"leaf leads back to the root", 1 * kRow + 2, Le32(3), Num(5)},
      {"child beyond the pages in use", 3 * kRow + 6 + 4, Le32(999), Num(630)},
      {"negative child", 3 * kRow + 2, Le32(-5), Num(10)},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    TearDown();
    BtreeTest::SetUp();
    BuildAndClose();
    PatchFile("T._IX", d.offset, d.bytes);
    engine::RecordStore* store = Open("T");
    ASSERT_NE(store, nullptr);

    engine::RecRef ref = 0;
    engine::LookupKey(store, 1, &ref, d.probe);
    EXPECT_EQ(EngineError, engine::kDamagedIndex) << "lookup";
    engine::InsertKey(store, 1, 77, d.probe.substr(0, 4) + "5");
    EXPECT_EQ(EngineError, engine::kDamagedIndex) << "insert";
    engine::RemoveKey(store, 1, 0, d.probe);
    EXPECT_EQ(EngineError, engine::kDamagedIndex) << "remove";
    engine::ResetStatus();
    store->Keys[1]->PositionValid = false;
    std::string key = d.probe;
    engine::inner::StepKey(store, 1, &ref, &key);
    EXPECT_EQ(EngineError, engine::kDamagedIndex) << "step";
    EXPECT_NE(engine::CheckTree(store, 1), "");
    EXPECT_EQ(store->Keys[1]->EntryCount, 63);
  }
}

struct SoundCase {
  const char* what;
  std::vector<uint8_t> page;
  int keyLength;
  bool sound;
};

using PageCheck = test_support::FreshStateTest;

// The check itself: the zero byte must lie within the key's L + 1 bytes.
TEST_F(PageCheck, ZeroByteWithinTheKeyLength) {
  auto page = [](uint16_t count, const std::string& key) {
    std::vector<uint8_t> p(engine::kPageAreaSize, 0);
    engine::SetItemCount(p.data(), count);
    for (int i = 1; i <= count && i <= engine::kMaxItems; ++i) {
      uint8_t* k = engine::ItemKey(engine::Item(p.data(), i));
      std::fill(k, k + engine::kKeyBytes, 'Q');
      std::copy(key.begin(), key.end(), k);
    }
    return p;
  };
  const std::vector<SoundCase> cases = {
      {"empty page", page(0, ""), 5, true},
      {"full page", page(62, std::string("ABCDE") + '\0'), 5, true},
      {"63 items", page(63, std::string("A") + '\0'), 5, false},
      {"zero at L", page(1, std::string("ABCDE") + '\0'), 5, true},
      {"zero beyond L", page(1, "ABCDEF"), 5, false},
      {"no zero in 41 bytes", page(1, ""), 40, false},
      {"40 characters and zero", page(1, std::string(40, 'K') + '\0'), 40, true},
  };
  for (const SoundCase& c : cases) {
    EXPECT_EQ(engine::PageIsSound(c.page.data(), c.keyLength), c.sound) << c.what;
  }
}

// The page allocation of a split fails (the new index row cannot be
// written): the insertion stops with the write's code and the entry count
// stays as it was.
TEST_F(DamageTest, ListingAndShapeStopAtAPageReachedTwice) {
  // Both children of the root lead to page 1: a listing that followed every
  // path would list it twice here, and 63^7 times in a tree of eight levels
  // whose children all share one subtree.
  BuildAndClose();
  PatchFile("T._IX", 3 * kRow + 6 + 4, Le32(1));
  engine::RecordStore* store = Open("T");
  ASSERT_NE(store, nullptr);
  std::string error;
  EXPECT_TRUE(engine::ListEntries(store, 1, &error).empty());
  EXPECT_EQ(error, "page 1 reached twice");
  EXPECT_EQ(engine::TreeShape(store, 1), "p3:1 | p1:31 page 1 reached twice");
  EXPECT_NE(engine::CheckTree(store, 1), "");
  Close(&store);
}

TEST_F(DamageTest, FailedAllocationDuringSplitReportsTheWriteCode) {
  engine::RecordStore* store = Make("T", {{kL, 0}});
  InsertRange(store, 1, 1, 62);
  platform::ArmWriteFault(0, platform::IoSeam::Fault::kShort);
  engine::InsertKey(store, 1, 1063, Num(63));
  platform::DisarmWriteFault();
  EXPECT_FALSE(EngineOk);
  EXPECT_EQ(EngineError, engine::kDiskFull);
  EXPECT_EQ(store->Keys[1]->EntryCount, 62);
  EXPECT_EQ(store->Keys[1]->RootPage, 1);
}

}  // namespace
}  // namespace btree_test
