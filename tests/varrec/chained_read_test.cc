// ReadChainedRecord: chains read into the caller's buffer, the 65520-byte
// limit, and damaged chains (counts beyond the data area, loops) that must
// end with 10415 instead of running over a buffer or without end.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine.h"
#include "engine/status.h"
#include "varrec/chained_records.h"
#include "varrec/section_buffer.h"
#include "varrec_support.h"

namespace {

using varrec_test::Bytes;
using varrec_test::Continuation;
using varrec_test::DataFile;
using varrec_test::Head;
using varrec_test::Pattern;

using varrec_test::kGuard;
using varrec_test::kLimit;
using varrec_test::kUntouched;

using ChainedReadTest = varrec_test::ChainedReadFixture;

Bytes Cat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Hand-made chains in a data file of 32-byte slots (a head holds 26 bytes,
// a continuation 25).
struct ReadCase {
  const char* name;
  // Slot 0 is the file header, so slots[0] is record 1 and a next of 2 means slots[1].
  std::vector<Bytes> slots;  // records 1, 2, ...
  engine::RecRef head;
  int16_t error;             // 0 = the read succeeds
  Bytes expected;            // the record, when it succeeds
};

// These fill their data areas exactly: count and next take 6 of the 32 bytes, which leaves 26 for
// a head, and a continuation gives one more to its marker, which leaves 25.
const Bytes kA = Pattern(26, 11);
const Bytes kB = Pattern(25, 12);
const Bytes kC = Pattern(25, 13);

// The bytes come by value, so the shared patterns stay as they are for the other cases.
Bytes WithByte(Bytes b, size_t at, uint8_t value) {
  b[at] = value;
  return b;
}

// The count cases sit one past the limit: 27 in a head, and 26 in a continuation, where the marker
// has taken one byte. In the marker case the head gives 3 bytes, beginning with the changed 9, and
// the continuation 2, while its marker 7 stays out of the record. The loop of count 0 never adds a
// byte, so the 65520-byte limit alone could not end it. A next of 5 in a file of one record is a
// short read, not a layout error.
std::vector<ReadCase> ReadCases() {
  return {
      {"full head and full continuation",
       {Head(32, kA, 26, 2), Continuation(32, kB, 25, 0)}, 1, 0, Cat(kA, kB)},
      {"head of count 0 without continuation", {Head(32, {}, 0, 0)}, 1, 0, {}},
      {"status field and marker are not tested",
       {Head(32, WithByte(kA, 0, 9), 3, 2), WithByte(Continuation(32, kB, 2, 0), 0, 7)}, 1, 0,
       Bytes{9, kA[1], kA[2], kB[0], kB[1]}},
      {"head count beyond its data area", {Head(32, kA, 27, 0)}, 1, engine::kVarRecordLayout,
       {}},
      {"continuation count beyond its data area",
       {Head(32, kA, 26, 2), Continuation(32, kB, 26, 0)}, 1, engine::kVarRecordLayout, {}},
      {"count of 65535", {Head(32, kA, 0xFFFF, 0)}, 1, engine::kVarRecordLayout, {}},
      {"continuation linked to itself",
       {Head(32, kA, 26, 2), Continuation(32, kB, 25, 2)}, 1, engine::kVarRecordLayout, {}},
      {"loop of three sections of count 0",
       {Head(32, {}, 0, 2), Continuation(32, {}, 0, 3), Continuation(32, {}, 0, 4),
        Continuation(32, {}, 0, 2)},
       1, engine::kVarRecordLayout, {}},
      {"loop back to the head through full sections",
       {Head(32, kA, 26, 2), Continuation(32, kB, 25, 3), Continuation(32, kC, 25, 1)}, 1,
       engine::kVarRecordLayout, {}},
      {"next beyond the end of the file", {Head(32, kA, 26, 5)}, 1, engine::kShortRead, {}},
  };
}

TEST_F(ChainedReadTest, HandMadeChains) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    varrec_test::WriteFileBytes("VT._DA", DataFile(32, c.slots));
    Open();
    // Filled anew for each case, so that bytes left by the case before cannot pass for untouched
    // or copied ones.
    destination_.assign(kLimit + kGuard, kUntouched);
    const uint16_t length = varrec::ReadChainedRecord(store_, c.head, destination_.data());
    // Both are taken before Close, so the checks see the read's result whatever Close does to the
    // engine status.
    const bool ok = engine::EngineOk;
    const int16_t error = engine::EngineError;
    Close();
    if (c.error == 0) {
      // A failed ASSERT ends the whole test and skips the remaining cases; the store is already
      // closed by then.
      ASSERT_TRUE(ok) << error;
      ASSERT_EQ(length, c.expected.size());
      EXPECT_EQ(Bytes(destination_.begin(), destination_.begin() + length), c.expected);
      // Nothing is copied beyond the record.
      EXPECT_EQ(destination_[length], kUntouched);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
      // The length is 0 even when the fault lies in a later section, after a head that is good in
      // itself.
      EXPECT_EQ(length, 0);
    }
  }
}

TEST_F(ChainedReadTest, ARecordLongerThan65520BytesIsReadAsExactly65520) {
  CreateAndOpen(512);
  // 65535 is the most a 16-bit length can say. The head's 506 bytes and 128 full continuations of
  // 505 make 65146, so the limit falls inside the last section: 374 of its 389 bytes are read.
  const Bytes record = Pattern(65535, 21);
  const engine::RecRef r = varrec::InsertChainedRecord(store_, record.data(), 65535);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;

  const uint16_t length = varrec::ReadChainedRecord(store_, r, destination_.data());
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  ASSERT_EQ(length, kLimit);
  EXPECT_TRUE(std::equal(record.begin(), record.begin() + kLimit, destination_.begin()));
  // The guard area must keep its fill, which shows that the last section was cut before the copy
  // and not only in the returned length.
  EXPECT_EQ(Bytes(destination_.begin() + kLimit, destination_.end()),
            Bytes(kGuard, kUntouched));
}

TEST_F(ChainedReadTest, ALoopBeyondThe65520thByteIsNeverReached) {
  // S = 4096: a head of 4090 bytes and 15 full continuations hold 65425
  // bytes; the 16th continuation is full too and links back to the head.
  // The read stops when 65520 bytes are in, before it follows that link.
  const uint32_t s = 4096;
  std::vector<Bytes> slots;
  Bytes expected;
  const Bytes headData = Pattern(4090, 30);
  slots.push_back(Head(s, headData, 4090, 2));
  expected = headData;
  for (int i = 0; i < 16; ++i) {
    // Each section gets its own pattern number, meant to make a skipped or swapped section show in
    // the comparison.
    const Bytes data = Pattern(4089, 31 + i);
    // Continuation i is record i + 2, so its successor is i + 3: record 2 links to 3, and record
    // 17, the last, links back to 1.
    const int32_t next = (i == 15) ? 1 : i + 3;
    slots.push_back(Continuation(s, data, 4089, next));
    expected = Cat(expected, data);
  }
  varrec_test::WriteFileBytes("VT._DA", DataFile(s, slots));
  Open();
  const uint16_t length = varrec::ReadChainedRecord(store_, 1, destination_.data());
  // Unlike the loops among the hand-made chains, this one is no error: the last 95 bytes come from
  // record 17 and its link is not needed.
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  ASSERT_EQ(length, kLimit);
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + kLimit, destination_.begin()));
  EXPECT_EQ(destination_[kLimit], kUntouched);
}

TEST_F(ChainedReadTest, AnInvalidStoreGivesLengthZero) {
  engine::RecordStore* noStore = nullptr;
  EXPECT_EQ(varrec::ReadChainedRecord(noStore, 1, destination_.data()), 0);
  EXPECT_EQ(engine::EngineError, engine::kInvalidStore);
  EXPECT_EQ(destination_[0], kUntouched);
}

TEST_F(ChainedReadTest, WithoutASectionBufferNothingIsRead) {
  CreateAndOpen(512);
  const Bytes record = Pattern(40, 22);
  const engine::RecRef r = varrec::InsertChainedRecord(store_, record.data(), 40);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  // Freed only after the insert has succeeded, so the record is there and the refusal comes from
  // the missing buffer alone.
  varrec::FreeSectionBuffer();
  EXPECT_EQ(varrec::ReadChainedRecord(store_, r, destination_.data()), 0);
  EXPECT_EQ(engine::EngineError, engine::kVarRecordLayout);
  EXPECT_EQ(destination_[0], kUntouched);
}

}  // namespace
