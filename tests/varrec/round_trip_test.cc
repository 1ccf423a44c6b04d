// Records of random lengths from 1 to 65520 bytes written, partly removed
// and rewritten, then read back through the store and found again by the
// raw scan of its data file, for section lengths 21, 512 and 4096.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/dos_file.h"
#include "engine/engine.h"
#include "engine/status.h"
#include "varrec/chained_records.h"
#include "varrec/chained_scan.h"
#include "varrec/section_buffer.h"
#include "varrec_support.h"

namespace {

using varrec_test::Bytes;
using varrec_test::kLimit;

constexpr uint32_t kSeed = 20240611;

class RoundTripTest : public varrec_test::VarrecTest,
                      public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    VarrecTest::SetUp();
    ASSERT_TRUE(varrec::AllocSectionBuffer(4096));
  }
};

// A live record: random bytes behind a zero status field (its first four
// bytes, or all of a shorter record).
Bytes LiveRecord(uint32_t length, std::mt19937& rng) {
  Bytes record(length);
  for (uint8_t& b : record) b = static_cast<uint8_t>(rng());
  for (uint32_t i = 0; i < 4 && i < length; ++i) record[i] = 0;
  return record;
}

TEST_P(RoundTripTest, RandomLengthsReadBackAndScanBack) {
  const uint32_t s = GetParam();
  const uint32_t seed = kSeed + s;
  SCOPED_TRACE(testing::Message() << "seed " << seed << ", S " << s);
  std::mt19937 rng(seed);
  CreateAndOpen(s);

  // Lengths at the section boundaries, then random ones. Small sections
  // make many sections per record, so they get fewer random records.
  const uint32_t head = s - 6;
  const uint32_t more = s - 7;
  std::vector<uint32_t> lengths = {1,    3,        4,           head - 1,     head,
                                   head + 1, head + more, head + more + 1, kLimit - 1, kLimit};
  std::uniform_int_distribution<uint32_t> anyLength(1, kLimit);
  const int randomCount = s < 100 ? 6 : 40;
  for (int i = 0; i < randomCount; ++i) lengths.push_back(anyLength(rng));

  std::map<engine::RecRef, Bytes> live;
  auto insert = [&](uint32_t length) {
    Bytes record = LiveRecord(length, rng);
    const engine::RecRef r =
        varrec::InsertChainedRecord(store_, record.data(), static_cast<uint16_t>(length));
    ASSERT_TRUE(engine::EngineOk) << "insert of " << length << ": " << engine::EngineError;
    ASSERT_EQ(live.count(r), 0u) << "record " << r << " handed out twice";
    live[r] = std::move(record);
  };
  for (uint32_t length : lengths) insert(length);

  // Remove about a third, then insert as many again into the freed slots.
  std::vector<engine::RecRef> removed;
  for (auto it = live.begin(); it != live.end();) {
    if (rng() % 3 == 0) {
      varrec::RemoveChainedRecord(store_, it->first);
      ASSERT_TRUE(engine::EngineOk) << "remove " << it->first << ": " << engine::EngineError;
      removed.push_back(it->first);
      it = live.erase(it);
    } else {
      ++it;
    }
  }
  for (size_t i = 0; i < removed.size(); ++i) insert(anyLength(rng) % 5000 + 1);

  Bytes back(kLimit);
  for (const auto& [r, record] : live) {
    const uint16_t length = varrec::ReadChainedRecord(store_, r, back.data());
    ASSERT_TRUE(engine::EngineOk) << "read " << r << ": " << engine::EngineError;
    ASSERT_EQ(length, record.size()) << "record " << r;
    ASSERT_TRUE(std::equal(record.begin(), record.end(), back.begin())) << "record " << r;
  }

  // The raw scan finds exactly the live heads, in slot order; a record
  // shorter than its 4-byte status field is reported unreadable (10415) at
  // its head, and the scan goes on after it.
  engine::FlushStore(store_);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  engine::DosFile file = engine::MakeDosFile("VT._DA");
  engine::DosOpen(file, false, true);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  engine::RecRef position = 0;
  auto expected = live.begin();
  for (;;) {
    uint16_t length = 0;
    varrec::ScanChainedRecord(file, static_cast<uint16_t>(s), &position, false, back.data(),
                              &length, static_cast<int>(kLimit));
    if (expected != live.end() && expected->second.size() < 4) {
      EXPECT_EQ(engine::EngineError, engine::kVarRecordLayout) << "record " << expected->first;
      ASSERT_EQ(position, expected->first);
      ++expected;
      continue;
    }
    ASSERT_TRUE(engine::EngineOk) << "scan after " << position << ": " << engine::EngineError;
    if (length == 0) break;
    ASSERT_NE(expected, live.end()) << "scan found an extra head at " << position;
    ASSERT_EQ(position, expected->first);
    ASSERT_EQ(length, expected->second.size());
    ASSERT_TRUE(std::equal(expected->second.begin(), expected->second.end(), back.begin()));
    ++expected;
  }
  EXPECT_EQ(expected, live.end()) << "scan missed the head at " << expected->first;
  engine::DosClose(file);
}

INSTANTIATE_TEST_SUITE_P(SectionLengths, RoundTripTest, ::testing::Values(21u, 512u, 4096u));

}  // namespace
