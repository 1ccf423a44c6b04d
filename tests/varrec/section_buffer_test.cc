// The shared section buffer: start without one, take it from the emulated
// heap only when the largest free block holds it, give it back.
#include <gtest/gtest.h>

#include "engine/status.h"
#include "platform/heap.h"
#include "varrec/section_buffer.h"
#include "tests/support/fresh_state_test.h"

namespace {

constexpr uint32_t kSmallArena = 32 * 1024;

class SectionBufferTest : public test_support::FreshStateTest {
 protected:
  void SetUp() override {
    platform::HeapReset(kSmallArena);
    varrec::VarRecUnitStart();
  }
  void TearDown() override { varrec::FreeSectionBuffer(); }
};

TEST_F(SectionBufferTest, TheLayerStartsWithoutABuffer) {
  EXPECT_EQ(varrec::SectionBufferSize, 0);
  EXPECT_EQ(varrec::SectionBuffer, nullptr);
}

TEST_F(SectionBufferTest, AllocTakesTheSizeFromTheHeapAndFreeGivesItBack) {
  const uint32_t before = platform::MemAvail();
  ASSERT_TRUE(varrec::AllocSectionBuffer(1024));
  EXPECT_EQ(varrec::SectionBufferSize, 1024);
  ASSERT_NE(varrec::SectionBuffer, nullptr);
  EXPECT_EQ(platform::MemAvail(), before - 1024);
  // The buffer is heap memory: writable over its whole size.
  varrec::SectionBuffer[0] = 1;
  varrec::SectionBuffer[1023] = 2;

  varrec::FreeSectionBuffer();
  EXPECT_EQ(varrec::SectionBufferSize, 0);
  EXPECT_EQ(platform::MemAvail(), before);
}

TEST_F(SectionBufferTest, AllocOfExactlyTheLargestBlockSucceeds) {
  const uint32_t largest = platform::MaxAvail();
  ASSERT_LT(largest, 65536u);
  ASSERT_TRUE(varrec::AllocSectionBuffer(static_cast<uint16_t>(largest)));
  EXPECT_EQ(varrec::SectionBufferSize, largest);
  EXPECT_EQ(platform::MaxAvail(), 0u);
}

TEST_F(SectionBufferTest, AllocBeyondTheLargestBlockFailsAndChangesNothing) {
  // A 1024-byte buffer first; a request larger than the heap must leave it.
  ASSERT_TRUE(varrec::AllocSectionBuffer(1024));
  uint8_t* const buffer = varrec::SectionBuffer;
  const uint32_t avail = platform::MemAvail();
  const uint16_t tooLarge = static_cast<uint16_t>(platform::MaxAvail() + 1);

  engine::Fail(engine::kShortRead);
  EXPECT_FALSE(varrec::AllocSectionBuffer(tooLarge));
  // The status is reset even though the request failed: shortage is
  // reported by the result only.
  EXPECT_TRUE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, 0);
  EXPECT_EQ(varrec::SectionBufferSize, 1024);
  EXPECT_EQ(varrec::SectionBuffer, buffer);
  EXPECT_EQ(platform::MemAvail(), avail);
}

TEST_F(SectionBufferTest, FreeWithoutABufferOnlyResetsTheStatus) {
  const uint32_t before = platform::MemAvail();
  engine::Fail(engine::kVarRecordLayout);
  varrec::FreeSectionBuffer();
  EXPECT_TRUE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, 0);
  EXPECT_EQ(varrec::SectionBufferSize, 0);
  EXPECT_EQ(platform::MemAvail(), before);
}

TEST_F(SectionBufferTest, ReplacingTheBufferByALargerOne) {
  // The activity rebuild's way: free first, then allocate the larger one.
  ASSERT_TRUE(varrec::AllocSectionBuffer(1024));
  const uint32_t afterFirst = platform::MemAvail();
  varrec::FreeSectionBuffer();
  ASSERT_TRUE(varrec::AllocSectionBuffer(4096));
  EXPECT_EQ(varrec::SectionBufferSize, 4096);
  EXPECT_EQ(platform::MemAvail(), afterFirst + 1024 - 4096);
}

}  // namespace
