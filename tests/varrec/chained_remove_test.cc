// RemoveChainedRecord: the head and then every continuation go to the free
// chain, in chain order; a chain that loops is freed once and reported.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/status.h"
#include "varrec/chained_records.h"
#include "varrec/section_buffer.h"
#include "varrec_support.h"

namespace {

using varrec_test::Bytes;
using varrec_test::FileBytes;
using varrec_test::Get32;
using varrec_test::Pattern;

using ChainedRemoveTest = varrec_test::ChainedWriteFixture;

// The free-chain link in the first 4 bytes of slot n.
int32_t LinkOf(const Bytes& file, uint32_t n, uint32_t s) {
  return Get32(file, static_cast<size_t>(n) * s);
}

TEST_F(ChainedRemoveTest, AThreeSectionRecordPutsAllThreeSlotsOnTheFreeChain) {
  CreateAndOpen(512);
  const uint16_t length = 506 + 2 * 505;
  const Bytes record = Pattern(length, 41);
  const engine::RecRef r = varrec::InsertChainedRecord(store_, record.data(), length);
  ASSERT_EQ(r, 3);

  varrec::RemoveChainedRecord(store_, r);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(engine::RecordCount(store_), 0);
  Close();

  // Freed in the order 3 (head), 2, 1: the chain is 1 -> 2 -> 3 -> end.
  const Bytes file = FileBytes("VT._DA");
  ASSERT_EQ(file.size(), 4u * 512);
  EXPECT_EQ(Get32(file, 0), 1);  // FreeHead
  EXPECT_EQ(Get32(file, 4), 3);  // FreeCount
  EXPECT_EQ(Get32(file, 8), 3);  // UsedCount
  EXPECT_EQ(LinkOf(file, 1, 512), 2);
  EXPECT_EQ(LinkOf(file, 2, 512), 3);
  EXPECT_EQ(LinkOf(file, 3, 512), -1);
}

TEST_F(ChainedRemoveTest, TheFreedSlotsAreReusedByTheNextRecord) {
  CreateAndOpen(512);
  const uint16_t length = 506 + 2 * 505;
  const Bytes first = Pattern(length, 42);
  const Bytes second = Pattern(length, 43);
  varrec::RemoveChainedRecord(store_, varrec::InsertChainedRecord(store_, first.data(), length));
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;

  // The last chunk takes slot 1, the first chunk 2, the head 3.
  const engine::RecRef r = varrec::InsertChainedRecord(store_, second.data(), length);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(r, 3);
  Bytes back(65520);
  ASSERT_EQ(varrec::ReadChainedRecord(store_, r, back.data()), length);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + length), second);
}

TEST_F(ChainedRemoveTest, OtherRecordsStayReadable) {
  CreateAndOpen(64);  // a head holds 58 bytes, a continuation 57
  const Bytes a = Pattern(200, 44);
  const Bytes b = Pattern(300, 45);
  const Bytes c = Pattern(58, 46);
  const engine::RecRef ra = varrec::InsertChainedRecord(store_, a.data(), 200);
  const engine::RecRef rb = varrec::InsertChainedRecord(store_, b.data(), 300);
  const engine::RecRef rc = varrec::InsertChainedRecord(store_, c.data(), 58);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  const int32_t before = engine::RecordCount(store_);

  varrec::RemoveChainedRecord(store_, rb);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  // 300 bytes: a head and ceil(242 / 57) = 5 continuations.
  EXPECT_EQ(engine::RecordCount(store_), before - 6);
  Bytes back(65520);
  ASSERT_EQ(varrec::ReadChainedRecord(store_, ra, back.data()), 200);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 200), a);
  ASSERT_EQ(varrec::ReadChainedRecord(store_, rc, back.data()), 58);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 58), c);
}

TEST_F(ChainedRemoveTest, ALoopingChainIsFreedOnceAndReported) {
  // Head 1 -> 2 -> 3 -> 2: slots 1, 2 and 3 are freed once each; the walk
  // then meets 2 again and stops with 10415 instead of freeing it twice.
  using varrec_test::Continuation;
  using varrec_test::Head;
  varrec_test::WriteFileBytes(
      "VT._DA", varrec_test::DataFile(32, {Head(32, {}, 0, 2), Continuation(32, {}, 0, 3),
                                           Continuation(32, {}, 0, 2)}));
  Open();
  varrec::RemoveChainedRecord(store_, 1);
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, engine::kVarRecordLayout);
  EXPECT_EQ(engine::RecordCount(store_), 0);
  Close();

  const Bytes file = FileBytes("VT._DA");
  EXPECT_EQ(Get32(file, 0), 3);  // FreeHead
  EXPECT_EQ(Get32(file, 4), 3);  // FreeCount
  EXPECT_EQ(LinkOf(file, 3, 32), 2);
  EXPECT_EQ(LinkOf(file, 2, 32), 1);
  EXPECT_EQ(LinkOf(file, 1, 32), -1);
}

// A link whose slot offset passes 4 GiB (2^32 / 32 slots) or that is
// negative would wrap round onto slot 2: the walk stops there as at a chain
// past the end, and slot 2 is neither read for its link nor freed.
TEST_F(ChainedRemoveTest, ALinkPastFourGibibytesOrNegativeStopsTheWalk) {
  using varrec_test::Continuation;
  using varrec_test::Head;
  for (const engine::RecRef link : {engine::RecRef{0x08000002}, engine::RecRef{-0x07FFFFFE}}) {
    SCOPED_TRACE(link);
    varrec_test::WriteFileBytes(
        "VT._DA", varrec_test::DataFile(32, {Head(32, {}, 0, link), Continuation(32, {}, 0, 0)}));
    Open();
    varrec::RemoveChainedRecord(store_, 1);
    EXPECT_FALSE(engine::EngineOk);
    EXPECT_EQ(engine::EngineError, engine::kShortRead);
    EXPECT_EQ(engine::RecordCount(store_), 1);
    Close();
    const Bytes file = FileBytes("VT._DA");
    EXPECT_EQ(Get32(file, 0), 1);  // FreeHead: the head alone
    EXPECT_EQ(LinkOf(file, 1, 32), -1);
    EXPECT_EQ(file[2 * 32], 1);  // slot 2 keeps its marker
  }
}

TEST_F(ChainedRemoveTest, AnInvalidStoreIsRefused) {
  engine::RecordStore* noStore = nullptr;
  varrec::RemoveChainedRecord(noStore, 1);
  EXPECT_EQ(engine::EngineError, engine::kInvalidStore);
}

TEST_F(ChainedRemoveTest, RecordZeroIsRefusedByTheEngine) {
  CreateAndOpen(512);
  varrec::RemoveChainedRecord(store_, 0);
  EXPECT_EQ(engine::EngineError, engine::kDeleteRecordZero);
}

}  // namespace
