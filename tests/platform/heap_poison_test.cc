// The emulated heap under the address sanitizer: exactly the bytes asked for
// are addressable, free memory and the tail of each block's last granule
// are poisoned, a write past a block or a read of a freed one is reported,
// and the heap answers what it answers without the sanitizer. Skipped in a
// build without the address sanitizer.
#include "platform/heap.h"
#include "platform/poison.h"
#include "tests/support/fresh_state_test.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace platform {
namespace {

#define SKIP_WITHOUT_ADDRESS_SANITIZER() \
  if (!kAddressSanitizer) GTEST_SKIP() << "built without the address sanitizer"

uint32_t OffsetOf(const void* p) { return FarRef(p) - 8; }

// The first poisoned byte of [p, p + size), or size when none is.
uint32_t FirstPoisoned(const void* p, uint32_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(p);
  for (uint32_t i = 0; i < size; ++i) {
    if (AddressPoisoned(bytes + i)) return i;
  }
  return size;
}

bool AllPoisoned(const void* p, uint32_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(p);
  for (uint32_t i = 0; i < size; ++i) {
    if (!AddressPoisoned(bytes + i)) return false;
  }
  return true;
}

using HeapPoisonTest = test_support::FreshStateTest;

TEST_F(HeapPoisonTest, OnlyTheBytesAskedForAreAddressable) {
  SKIP_WITHOUT_ADDRESS_SANITIZER();
  for (uint32_t size : {1u, 7u, 8u, 9u, 10u, 15u, 16u, 297u}) {
    HeapReset(1024);
    EXPECT_TRUE(AllPoisoned(FarPtr(8), 1024)) << size;  // a fresh arena is all free
    uint8_t* p = static_cast<uint8_t*>(GetMem(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FirstPoisoned(p, size), size) << size;
    // The rest of the last granule and the free memory after it.
    EXPECT_TRUE(AllPoisoned(p + size, 1024 - size)) << size;
    FreeMem(p, size);
    EXPECT_TRUE(AllPoisoned(FarPtr(8), 1024)) << size;
  }
}

TEST_F(HeapPoisonTest, ABlockFollowedByALiveBlockKeepsTheTailOfItsLastGranule) {
  SKIP_WITHOUT_ADDRESS_SANITIZER();
  HeapReset(64);
  uint8_t* a = static_cast<uint8_t*>(GetMem(10));
  uint8_t* b = static_cast<uint8_t*>(GetMem(16));
  uint8_t* c = static_cast<uint8_t*>(GetMem(8));
  ASSERT_EQ(b, a + 16);
  ASSERT_EQ(c, b + 16);
  EXPECT_TRUE(AllPoisoned(a + 10, 6));
  EXPECT_EQ(FirstPoisoned(b, 16), 16u);
  // A request of whole granules has no tail: its neighbour starts at once.
  EXPECT_EQ(FirstPoisoned(b, 24), 24u);
  EXPECT_TRUE(AllPoisoned(c + 8, 64 - 40));
}

TEST_F(HeapPoisonTest, TheAnswersOfTheHeapAreThoseOfTheUnpoisonedHeap) {
  // The same sequence as a build without the sanitizer: no red zone takes
  // memory of its own, so offsets, free memory and the largest block are
  // exact (this runs in every build).
  HeapReset(128);
  void* a = GetMem(10);
  void* b = GetMem(1);
  void* c = GetMem(17);
  void* d = GetMem(64);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(OffsetOf(a), 0u);
  EXPECT_EQ(OffsetOf(b), 16u);
  EXPECT_EQ(OffsetOf(c), 24u);
  EXPECT_EQ(OffsetOf(d), 48u);
  EXPECT_EQ(MemAvail(), 16u);
  EXPECT_EQ(MaxAvail(), 16u);
  EXPECT_EQ(GetMem(17), nullptr);
  FreeMem(b, 1);
  FreeMem(a, 10);
  EXPECT_EQ(MemAvail(), 40u);
  EXPECT_EQ(MaxAvail(), 24u);
  void* e = GetMem(24);
  EXPECT_EQ(OffsetOf(e), 0u);
  FreeMem(e, 24);
  FreeMem(c, 17);
  FreeMem(d, 64);
  EXPECT_EQ(MemAvail(), 128u);
  EXPECT_EQ(MaxAvail(), 128u);
}

using HeapPoisonDeathTest = test_support::FreshStateTest;

TEST_F(HeapPoisonDeathTest, AWritePastATenByteBlockIsReported) {
  SKIP_WITHOUT_ADDRESS_SANITIZER();
  HeapReset(64);
  volatile uint8_t* p = static_cast<uint8_t*>(GetMem(10));
  GetMem(16);  // a live neighbour after the block's last granule
  p[9] = 1;    // the last byte asked for is fine
  // A byte in a partly addressable granule is reported without a kind.
  EXPECT_DEATH(p[10] = 1, "ERROR: AddressSanitizer: unknown-crash.*\n.*WRITE of size 1");
}

TEST_F(HeapPoisonDeathTest, AReadOfAFreedBlockIsReported) {
  SKIP_WITHOUT_ADDRESS_SANITIZER();
  HeapReset(64);
  volatile uint8_t* p = static_cast<uint8_t*>(GetMem(24));
  GetMem(8);
  p[0] = 7;
  FreeMem(const_cast<uint8_t*>(p), 24);
  EXPECT_DEATH(static_cast<void>(p[0]), "AddressSanitizer: use-after-poison");
}

TEST_F(HeapPoisonDeathTest, AReadOfFreeMemoryBeyondTheLastBlockIsReported) {
  SKIP_WITHOUT_ADDRESS_SANITIZER();
  HeapReset(64);
  volatile uint8_t* p = static_cast<uint8_t*>(GetMem(16));
  EXPECT_DEATH(static_cast<void>(p[16]), "AddressSanitizer: use-after-poison");
}

}  // namespace
}  // namespace platform
