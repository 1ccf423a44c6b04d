// Data files made of random section bytes: the raw scan and the store read
// must end, report only their own codes and never read or write outside
// their buffers. The buffers here are ordinary allocations of exactly the
// sizes the operations may use, so the address sanitizer sees any overrun.
#include <gtest/gtest.h>

#include <memory>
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

constexpr uint32_t kSeed = 7151;
constexpr int kFiles = 300;

// Puts an exact-size section buffer in place of the layer's one.
class ExactSectionBuffer {
 public:
  explicit ExactSectionBuffer(uint32_t s)
      : bytes_(new uint8_t[s]), savedBuffer_(varrec::SectionBuffer),
        savedSize_(varrec::SectionBufferSize) {
    varrec::SectionBuffer = bytes_.get();
    varrec::SectionBufferSize = static_cast<uint16_t>(s);
  }
  ~ExactSectionBuffer() {
    varrec::SectionBuffer = savedBuffer_;
    varrec::SectionBufferSize = savedSize_;
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  uint8_t* savedBuffer_;
  uint16_t savedSize_;
};

// One slot of random section bytes, biased towards what a scan meets: heads,
// continuations and freed slots, counts around the data area's size, links
// to slots of the file, to themselves and outside it.
Bytes RandomSlot(uint32_t s, uint32_t n, uint32_t slots, std::mt19937& rng) {
  Bytes slot(s);
  for (uint8_t& b : slot) b = static_cast<uint8_t>(rng());
  switch (rng() % 4) {
    case 0:
    case 1: slot[0] = slot[1] = slot[2] = slot[3] = 0; break;  // head
    case 2: slot[0] = 1; break;                                 // continuation
    default: break;                                             // anything
  }
  uint32_t count = 0;
  switch (rng() % 6) {
    case 0: count = 0; break;
    case 1: count = s - 7; break;
    case 2: count = s - 6; break;
    case 3: count = s - 5; break;
    case 4: count = rng() % (s - 5); break;
    default: count = rng() & 0xFFFF; break;
  }
  uint32_t next = 0;
  switch (rng() % 7) {
    case 0:
    case 1: next = 0; break;
    case 2: next = n; break;
    case 3: next = 1 + rng() % (slots + 2); break;
    case 4: next = 1 + rng() % (slots + 2); break;
    case 5: next = static_cast<uint32_t>(-1 - static_cast<int32_t>(rng() % 3)); break;
    default: next = rng(); break;
  }
  varrec_test::Put16(slot, s - 6, static_cast<uint16_t>(count));
  varrec_test::Put32(slot, s - 4, next);
  return slot;
}

Bytes RandomFile(uint32_t s, std::mt19937& rng, uint32_t* slots) {
  *slots = rng() % 40;
  std::vector<Bytes> body;
  for (uint32_t n = 1; n <= *slots; ++n) body.push_back(RandomSlot(s, n, *slots, rng));
  Bytes file = varrec_test::DataFile(s, body);
  if (rng() % 3 == 0) {  // a last slot cut short
    const uint32_t cut = rng() % s;
    for (uint32_t i = 0; i < cut; ++i) file.push_back(i < 4 ? 0 : static_cast<uint8_t>(rng()));
  }
  return file;
}

// The codes a chain read may end with: ok, a layout error, a section cut
// short by the end of the file, or a section number so large that its
// offset lies beyond the 4 GiB a DOS file position can reach.
bool IsChainCode(int16_t code) {
  return code == 0 || code == engine::kVarRecordLayout || code == engine::kShortRead ||
         code == engine::kDosFailure;
}

class ScanFuzzTest : public varrec_test::VarrecTest {};

TEST_F(ScanFuzzTest, RandomSectionBytesNeverEscapeTheBuffers) {
  const uint32_t sizes[] = {21, 22, 32, 64, 512};
  auto destination = std::make_unique<uint8_t[]>(kLimit);
  for (int i = 0; i < kFiles; ++i) {
    const uint32_t seed = kSeed + i;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const uint32_t s = sizes[rng() % 5];
    uint32_t slots = 0;
    const Bytes image = RandomFile(s, rng, &slots);
    varrec_test::WriteFileBytes("FZ._DA", image);
    ExactSectionBuffer buffer(s);
    const int most = (rng() % 2) ? static_cast<int>(rng() % 5) : 1 << 30;

    engine::DosFile file = engine::MakeDosFile("FZ._DA");
    engine::ResetStatus();
    engine::DosOpen(file, false, true);
    ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
    engine::RecRef position = 0;
    // Each call that finds a head moves past it, so the file is done in at
    // most one call per slot and a last one.
    bool ended = false;
    for (uint32_t call = 0; call <= slots + 1 && !ended; ++call) {
      const engine::RecRef before = position;
      uint16_t measured = 0;
      varrec::ScanChainedRecord(file, static_cast<uint16_t>(s), &position, true, nullptr,
                                &measured, most);
      const int16_t measuredCode = engine::EngineError;
      ASSERT_TRUE(IsChainCode(measuredCode)) << measuredCode;
      if (measuredCode == 0) {
        ASSERT_EQ(position, before);
        if (measured == 0) {
          ended = true;
          break;
        }
      }
      position = before;
      uint16_t length = 0;
      varrec::ScanChainedRecord(file, static_cast<uint16_t>(s), &position, false,
                                destination.get(), &length, most);
      ASSERT_EQ(engine::EngineError, measuredCode) << "read and measure disagree";
      ASSERT_LE(length, kLimit);
      if (engine::EngineOk) {
        ASSERT_EQ(length, measured);
        ASSERT_GT(position, before);
        // The record starts with its head's data.
        const uint32_t headCount =
            static_cast<uint32_t>(varrec_test::Get32(image, position * s + s - 6)) & 0xFFFF;
        ASSERT_LE(headCount, length);
        ASSERT_TRUE(std::equal(destination.get(), destination.get() + headCount,
                               image.begin() + position * s));
      } else {
        ASSERT_EQ(length, 0);
        ASSERT_GT(position, before);
      }
    }
    EXPECT_TRUE(ended) << "the scan did not reach the end of the file";
    engine::DosClose(file);
  }
}

TEST_F(ScanFuzzTest, StoreReadsOfRandomChainsEnd) {
  const uint32_t sizes[] = {21, 32, 512};
  auto destination = std::make_unique<uint8_t[]>(kLimit);
  for (int i = 0; i < kFiles / 3; ++i) {
    const uint32_t seed = kSeed + 100000 + i;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const uint32_t s = sizes[rng() % 3];
    uint32_t slots = 0;
    Bytes image = RandomFile(s, rng, &slots);
    image.resize(static_cast<size_t>(slots + 1) * s);  // the store's own slots only
    varrec_test::WriteFileBytes("VT._DA", image);
    ExactSectionBuffer buffer(s);
    Open();
    for (engine::RecRef r = 1; r <= static_cast<engine::RecRef>(slots); ++r) {
      const uint16_t length = varrec::ReadChainedRecord(store_, r, destination.get());
      const int16_t code = engine::EngineError;
      ASSERT_TRUE(IsChainCode(code)) << "record " << r << ": " << code;
      if (code != 0) {
        ASSERT_EQ(length, 0);
      }
    }
    Close();
  }
}

}  // namespace
