// ScanChainedRecord over hand-made data files read as plain files: finding
// heads, reading and measuring their chains, the limits on a chain, and
// where the position is left after each outcome.
#include <gtest/gtest.h>

#include <vector>

#include "engine/dos_file.h"
#include "engine/status.h"
#include "platform/dos_calls.h"
#include "varrec/chained_scan.h"
#include "varrec/section_buffer.h"
#include "varrec_support.h"

namespace {

using varrec_test::Bytes;
using test_support::Concat;
using varrec_test::Continuation;
using varrec_test::DataFile;
using varrec_test::Freed;
using varrec_test::Head;
using varrec_test::Pattern;

using varrec_test::kGuard;
using varrec_test::kLimit;
using varrec_test::kUntouched;
// Cap on sections for the loop cases, set too high to end them early. A 25-byte continuation
// linked to itself would pass 65520 bytes after about 2620 rounds, long before this cap; a loop of
// sections with count 0 adds no bytes, so there the length limit can't end the walk.
constexpr int kManyContinuations = 1000000;

// Gives each test a plain file handle instead of an open store, so any byte image can be scanned,
// even one with broken chains or a slot cut short. The destination buffer comes from the base
// fixture.
class ChainedScanTest : public varrec_test::ChainedReadFixture {
 protected:
  void TearDown() override {
    // A handle of -1 counts as no open file. Closing here also covers a test that an ASSERT ended
    // early.
    if (file_.handle != -1) engine::DosClose(file_);
    ChainedReadFixture::TearDown();
  }
  // Can be called repeatedly within one test: the file of the previous image is closed before
  // file_ is replaced, since the old handle would be lost otherwise.
  void OpenFile(const Bytes& image) {
    varrec_test::WriteFileBytes("SCAN._DA", image);
    if (file_.handle != -1) engine::DosClose(file_);
    file_ = engine::MakeDosFile("SCAN._DA");
    // The previous case may have ended with an error on purpose. The status is cleared so that the
    // check below judges this open alone.
    engine::ResetStatus();
    engine::DosOpen(file_, false, true);
    ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  }
  engine::DosFile file_;
};

// n must not exceed b.size(), because the end iterator is formed without a check.
Bytes First(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }

// Sections of 32 bytes: a head holds 26 bytes, a continuation 25. Head data
// starts with the zero status field of a live record.
const Bytes kA = Concat({Bytes(4, 0), Pattern(22, 51)});
// Exactly fills a continuation: 32 bytes less the marker byte, the 2-byte count and the 4-byte
// link. Its contents come from another pattern number than kA and kC, so sections joined in the
// wrong order show up in the comparison.
const Bytes kB = Pattern(25, 52);
const Bytes kC = Pattern(25, 53);

// One call of the scan on one file image, with everything the caller can see afterwards.
struct ScanCase {
  const char* name;
  Bytes file;
  // The search begins at the slot after this one: 0 starts at slot 1, and 1 passes over a head in
  // slot 1.
  engine::RecRef start;
  // Counts the head too: a head with two continuations is read with 3 and refused with 2.
  int most;
  int16_t error;            // 0 = ok
  // The head's slot after a record or a chain error, so the next call goes on behind it; unchanged
  // when no head is found.
  engine::RecRef position;  // after the call
  // Empty for errors and for the end of the file alike; the error field tells the two apart.
  Bytes record;             // what is read (its size is the length)
};

// Slots are numbered from 1 in the order listed, behind the header slot 0. Head and Continuation
// take the data, the count and the link. In "head and two continuations" the chain runs 2 -> 3 ->
// 1 and yields 26 + 25 + 5 = 56 bytes.
std::vector<ScanCase> ScanCases() {
  // The wrapping links below fit this length only: 0x08000001 * 32 = 0x100000020, whose low 32
  // bits are 32, the offset of slot 1. Another section length needs other link values.
  const uint32_t s = 32;
  return {
      {"empty file", DataFile(s, {}), 0, 20, 0, 0, {}},
      {"head after freed slots and continuations",
       DataFile(s, {Freed(s, -1), Continuation(s, kB, 25, 0), Concat({Bytes{0, 0, 0, 1}, Bytes(28, 9)}),
                    Head(s, kA, 10, 0)}),
       0, 20, 0, 4, First(kA, 10)},
      {"a status field of 0 0 0 1 is not a head",
       Concat({DataFile(s, {Head(s, kA, 26, 0)}), Bytes{0, 0, 0, 1}, Bytes(28, 0)}), 1, 20, 0, 1,
       {}},
      {"no head after the position", DataFile(s, {Head(s, kA, 26, 0)}), 1, 20, 0, 1, {}},
      {"a negative position starts at slot 1", DataFile(s, {Head(s, kA, 5, 0)}), -9, 20, 0, 1,
       First(kA, 5)},
      {"head and two continuations",
       DataFile(s, {Continuation(s, kC, 5, 0), Head(s, kA, 26, 3), Continuation(s, kB, 25, 1)}),
       0, 3, 0, 2, Concat({kA, kB, First(kC, 5)})},
      {"two continuations when most is 2",
       DataFile(s, {Continuation(s, kC, 5, 0), Head(s, kA, 26, 3), Continuation(s, kB, 25, 1)}),
       0, 2, engine::kVarRecordLayout, 2, {}},
      {"no continuation when most is 1", DataFile(s, {Head(s, kA, 26, 0)}), 0, 1, 0, 1, kA},
      {"most 0 admits no record", DataFile(s, {Head(s, kA, 26, 0)}), 0, 0,
       engine::kVarRecordLayout, 1, {}},
      {"a record of 0 bytes", DataFile(s, {Head(s, {}, 0, 0)}), 0, 20, engine::kVarRecordLayout,
       1, {}},
      // A head must hold the record's 4-byte status field.
      {"head of 3 bytes and a continuation",
       DataFile(s, {Head(s, kA, 3, 2), Continuation(s, kB, 25, 0)}), 0, 20,
       engine::kVarRecordLayout, 1, {}},
      {"head of 0 bytes and a continuation",
       DataFile(s, {Continuation(s, kB, 25, 0), Head(s, kA, 0, 1)}), 0, 20,
       engine::kVarRecordLayout, 2, {}},
      {"head of 1 byte alone", DataFile(s, {Head(s, kA, 1, 0)}), 0, 20,
       engine::kVarRecordLayout, 1, {}},
      {"head of exactly the status field", DataFile(s, {Head(s, kA, 4, 0)}), 0, 20, 0, 1,
       First(kA, 4)},
      {"head count beyond its data area", DataFile(s, {Freed(s, 9), Head(s, kA, 27, 0)}), 0, 20,
       engine::kVarRecordLayout, 2, {}},
      {"continuation count beyond its data area",
       DataFile(s, {Head(s, kA, 26, 2), Continuation(s, kB, 26, 0)}), 0, 20,
       engine::kVarRecordLayout, 1, {}},
      {"continuation linked to itself",
       DataFile(s, {Continuation(s, kB, 25, 1), Head(s, kA, 26, 1)}), 0, kManyContinuations,
       engine::kVarRecordLayout, 2, {}},
      {"loop of three sections of count 0",
       DataFile(s, {Head(s, kA, 4, 2), Continuation(s, {}, 0, 3), Continuation(s, {}, 0, 4),
                    Continuation(s, {}, 0, 2)}),
       0, kManyContinuations, engine::kVarRecordLayout, 1, {}},
      {"loop back to the head",
       DataFile(s, {Head(s, kA, 26, 2), Continuation(s, kB, 25, 3), Continuation(s, kC, 25, 1)}),
       0, kManyContinuations, engine::kVarRecordLayout, 1, {}},
      {"continuation beyond the end of the file",
       DataFile(s, {Freed(s, -1), Head(s, kA, 26, 7)}), 0, 20, engine::kShortRead, 2, {}},
      {"continuation in a slot cut short",
       Concat({DataFile(s, {Head(s, kA, 26, 2)}), Bytes{1, 2, 3}}), 0, 20, engine::kShortRead, 1,
       {}},
      // Links whose slot offset passes 4 GiB (2^32 / 32 = 0x08000000 slots)
      // or that are negative: chains past the end, never wrapped round onto
      // a slot of the file.
      {"link wrapping round 4 GiB onto slot 1",
       DataFile(s, {Continuation(s, kC, 25, 0), Head(s, kA, 26, 0x08000001)}), 0, 20,
       engine::kShortRead, 2, {}},
      {"link wrapping round 4 GiB onto the header slot",
       DataFile(s, {Head(s, kA, 26, 0x08000000)}), 0, 20, engine::kShortRead, 1, {}},
      {"link of the largest slot number",
       DataFile(s, {Head(s, kA, 26, 0x7FFFFFFF)}), 0, 20, engine::kShortRead, 1, {}},
      {"negative link that would wrap onto slot 1",
       DataFile(s, {Continuation(s, kC, 25, 0), Head(s, kA, 26, -0x07FFFFFF)}), 0, 20,
       engine::kShortRead, 2, {}},
      {"link of -1", DataFile(s, {Head(s, kA, 26, -1)}), 0, 20, engine::kShortRead, 1, {}},
      {"a later link wrapping round onto the head",
       DataFile(s, {Head(s, kA, 26, 2), Continuation(s, kB, 25, 0x08000001)}), 0, 20,
       engine::kShortRead, 1, {}},
      {"last slot cut short begins with four zero bytes",
       Concat({DataFile(s, {Head(s, kA, 26, 0)}), Bytes(20, 0)}), 1, 20, engine::kShortRead, 2, {}},
  };
}

TEST_F(ChainedScanTest, HandMadeFiles) {
  for (const ScanCase& c : ScanCases()) {
    SCOPED_TRACE(c.name);
    OpenFile(c.file);
    // Refilled for each case, so that bytes left by an earlier record can't hide a write past the
    // end of this one.
    destination_.assign(kLimit + kGuard, kUntouched);
    engine::RecRef position = c.start;
    // A value no case expects, which proves that the scan sets the length on every outcome, errors
    // and end of file included.
    uint16_t length = 0xBEEF;
    varrec::ScanChainedRecord(file_, 32, &position, false, destination_.data(), &length, c.most);
    if (c.error == 0) {
      EXPECT_TRUE(engine::EngineOk) << engine::EngineError;
      ASSERT_EQ(length, c.record.size());
      EXPECT_EQ(First(destination_, length), c.record);
      // The first byte behind the record must be untouched. The guard area keeps this index valid
      // even for a record of kLimit bytes.
      EXPECT_EQ(destination_[length], kUntouched);
    } else {
      EXPECT_FALSE(engine::EngineOk);
      EXPECT_EQ(engine::EngineError, c.error);
      EXPECT_EQ(length, 0);
    }
    EXPECT_EQ(position, c.position);
  }
}

// The reads the scan makes on the file: their sizes, in order.
std::vector<uint16_t> Reads;
// Notes the size asked for, not the bytes received: the probe behind the last slot is listed as 4
// although the file has ended.
void RecordRead(int16_t, uint16_t count) { Reads.push_back(count); }

TEST_F(ChainedScanTest, OnlyLiveRecordAtSlot7) {
  // Slots 1..6 are freed slots and continuation sections (slot 3 belongs to
  // the record at 7); each is passed over after a read of its first 4 bytes.
  const uint32_t s = 512;
  const Bytes head = Concat({Bytes(4, 0), Pattern(502, 61)});
  const Bytes tail = Pattern(100, 62);
  OpenFile(DataFile(s, {Freed(s, -1), Continuation(s, Pattern(505, 63), 505, 0),
                        Continuation(s, tail, 100, 0), Freed(s, 1), Continuation(s, {}, 0, 2),
                        Freed(s, 4), Head(s, head, 506, 3)}));
  Reads.clear();
  // Set after OpenFile, so that the list holds the scan's own reads alone.
  platform::Seam.onRead = RecordRead;
  engine::RecRef position = 0;
  uint16_t length = 0;
  varrec::ScanChainedRecord(file_, s, &position, false, destination_.data(), &length, 20);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(position, 7);
  ASSERT_EQ(length, 606);
  EXPECT_EQ(First(destination_, 606), Concat({head, tail}));
  // Seven probes for slots 1 to 7, then two whole sections: the head at 7, read again from its
  // start, and its continuation at 3.
  EXPECT_EQ(Reads, (std::vector<uint16_t>{4, 4, 4, 4, 4, 4, 4, 512, 512}));

  // After the last slot: length 0, status ok, the position stays.
  Reads.clear();
  varrec::ScanChainedRecord(file_, s, &position, false, destination_.data(), &length, 20);
  platform::Seam.onRead = nullptr;
  EXPECT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(length, 0);
  EXPECT_EQ(position, 7);
  // A single probe at slot 8 finds the end of the file.
  EXPECT_EQ(Reads, (std::vector<uint16_t>{4}));
}

TEST_F(ChainedScanTest, LengthOnlyLeavesThePositionForTheReadThatFollows) {
  const uint32_t s = 32;
  OpenFile(DataFile(s, {Freed(s, -1), Head(s, kA, 26, 3), Continuation(s, kB, 7, 0),
                        Head(s, kA, 9, 0)}));
  engine::RecRef position = 0;
  uint16_t length = 0;
  // Measuring writes no data, so a null destination is allowed. The result is 26 + 7 = 33.
  varrec::ScanChainedRecord(file_, s, &position, true, nullptr, &length, 20);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(length, 33);
  EXPECT_EQ(position, 0);

  varrec::ScanChainedRecord(file_, s, &position, false, destination_.data(), &length, 20);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(length, 33);
  EXPECT_EQ(position, 2);
  EXPECT_EQ(First(destination_, 33), Concat({kA, First(kB, 7)}));

  // From position 2 the search passes the continuation in slot 3 and measures the head in slot 4.
  varrec::ScanChainedRecord(file_, s, &position, true, nullptr, &length, 20);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  EXPECT_EQ(length, 9);
  EXPECT_EQ(position, 2);
}

// Unlike a successful measurement, a failed one moves the position. Otherwise a caller that
// measures before it reads would meet the same broken chain on every call.
TEST_F(ChainedScanTest, LengthOnlyFailureStillMovesToTheHead) {
  const uint32_t s = 32;
  OpenFile(DataFile(s, {Freed(s, -1), Head(s, kA, 26, 3), Continuation(s, kB, 25, 3)}));
  engine::RecRef position = 0;
  uint16_t length = 0;
  varrec::ScanChainedRecord(file_, s, &position, true, nullptr, &length, 20);
  EXPECT_EQ(engine::EngineError, engine::kVarRecordLayout);
  EXPECT_EQ(position, 2);
  EXPECT_EQ(length, 0);
}

TEST_F(ChainedScanTest, ARecordOfMoreThan65520BytesIsALayoutError) {
  // S = 4096: a head of 4090 bytes and 15 full continuations hold 65425
  // bytes; a 16th continuation of 95 bytes makes exactly 65520, of 96 one
  // byte too many.
  const uint32_t s = 4096;
  // Both chains have 17 sections, below the cap of 20, so the byte limit alone decides. 65521
  // would still fit in a uint16_t, so the error can't come from an overflow of the length.
  for (uint16_t lastCount : {95, 96}) {
    SCOPED_TRACE(lastCount);
    std::vector<Bytes> slots{Head(s, Bytes(4090, 0), 4090, 2)};
    for (int i = 0; i < 16; ++i) {
      const bool last = (i == 15);
      // Continuation i lies in slot i + 2 and links to slot i + 3, so the chain runs 1 -> 2 -> ...
      // -> 17, where link 0 ends it.
      slots.push_back(Continuation(s, Pattern(4089, 70 + i), last ? lastCount : 4089,
                                   last ? 0 : i + 3));
    }
    OpenFile(DataFile(s, slots));
    engine::RecRef position = 0;
    uint16_t length = 0;
    varrec::ScanChainedRecord(file_, s, &position, false, destination_.data(), &length, 20);
    EXPECT_EQ(position, 1);
    if (lastCount == 95) {
      EXPECT_TRUE(engine::EngineOk) << engine::EngineError;
      EXPECT_EQ(length, kLimit);
      EXPECT_EQ(destination_[kLimit], kUntouched);
    } else {
      EXPECT_EQ(engine::EngineError, engine::kVarRecordLayout);
      EXPECT_EQ(length, 0);
    }
  }
}

// Here the position stays at 0, unlike after a layout error within a chain, because no head has
// been looked for yet.
TEST_F(ChainedScanTest, SectionsLongerThanTheBufferAreRefusedBeforeAnyRead) {
  OpenFile(DataFile(32, {Head(32, kA, 26, 0)}));
  engine::RecRef position = 0;
  // Starts nonzero to show that the refusal clears it.
  uint16_t length = 7;
  varrec::ScanChainedRecord(file_, 8192, &position, false, destination_.data(), &length, 20);
  EXPECT_EQ(engine::EngineError, engine::kVarRecordLayout);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(length, 0);
}

}  // namespace
