// The emulated heap: granules, first fit, merging with both neighbours,
// exact free-memory answers, out-of-memory answers and far references.
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/fresh_state_test.h"

namespace platform {
namespace {

// Offset of a block in the arena, read through its far reference.
uint32_t OffsetOf(const void* p) { return FarRef(p) - 8; }

using HeapTest = test_support::FreshStateTest;

// Equal answers from MemAvail and MaxAvail mean that the free memory is one piece.
TEST_F(HeapTest, FreshArenaIsOneFreeBlock) {
  HeapReset();
  EXPECT_EQ(MemAvail(), 512u * 1024u);
  EXPECT_EQ(MaxAvail(), 512u * 1024u);
  HeapReset(1000);  // rounded down to whole granules
  EXPECT_EQ(MemAvail(), 1000u);
  // 1000 is 125 granules of 8 bytes; the one byte left over is dropped.
  HeapReset(1001);
  EXPECT_EQ(MemAvail(), 1000u);
}

TEST_F(HeapTest, RequestsAreRoundedToGranules) {
  struct Case {
    uint32_t size;
    uint32_t taken;
  };
  const Case cases[] = {{1, 8}, {7, 8}, {8, 8}, {9, 16}, {297, 304}};
  for (const Case& c : cases) {
    // A fresh arena for each size keeps the expected free memory a simple subtraction: 297 bytes
    // take 38 granules, 304 bytes, and leave 720.
    HeapReset(1024);
    void* p = GetMem(c.size);
    ASSERT_NE(p, nullptr) << c.size;
    EXPECT_EQ(MemAvail(), 1024u - c.taken) << c.size;
    // The size passed is the one asked for, not the rounded one, so FreeMem has to round just as
    // GetMem did to give back every granule.
    FreeMem(p, c.size);
    EXPECT_EQ(MemAvail(), 1024u) << c.size;
  }
}

TEST_F(HeapTest, FirstFitTakesTheLowestBlockThatFits) {
  // The six requests add up to exactly 128, so the arena is full and not even 1 byte can be had.
  HeapReset(128);
  void* a = GetMem(16);
  void* b = GetMem(32);
  void* c = GetMem(16);
  void* d = GetMem(16);
  void* e = GetMem(16);
  void* f = GetMem(32);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(OffsetOf(a), 0u);
  EXPECT_EQ(OffsetOf(b), 16u);
  EXPECT_EQ(OffsetOf(c), 48u);
  EXPECT_EQ(OffsetOf(d), 64u);
  EXPECT_EQ(OffsetOf(e), 80u);
  EXPECT_EQ(OffsetOf(f), 96u);
  EXPECT_EQ(MemAvail(), 0u);
  EXPECT_EQ(GetMem(1), nullptr);

  FreeMem(b, 32);  // free: 16..48
  // The live block c at 48..64 keeps the two holes apart: 48 bytes are free, but 32 at most in one
  // piece.
  FreeMem(d, 16);  // free: 16..48, 64..80
  EXPECT_EQ(MemAvail(), 48u);
  EXPECT_EQ(MaxAvail(), 32u);
  // A best fit would take 64; first fit splits the block at 16.
  void* g = GetMem(16);
  EXPECT_EQ(OffsetOf(g), 16u);
  EXPECT_EQ(MemAvail(), 32u);
  EXPECT_EQ(MaxAvail(), 16u);
  // The rest of the split hole, 32..48, lies below the hole at 64 and is taken first.
  void* h = GetMem(16);
  EXPECT_EQ(OffsetOf(h), 32u);
  void* i = GetMem(16);
  EXPECT_EQ(OffsetOf(i), 64u);
  EXPECT_EQ(MemAvail(), 0u);
}

TEST_F(HeapTest, FreedBlocksMergeWithBothNeighbours) {
  HeapReset(48);
  void* a = GetMem(16);
  void* b = GetMem(16);
  void* c = GetMem(16);
  FreeMem(a, 16);
  FreeMem(c, 16);
  EXPECT_EQ(MemAvail(), 32u);
  EXPECT_EQ(MaxAvail(), 16u);
  EXPECT_EQ(GetMem(32), nullptr);  // 32 free, but not in one piece
  // Freeing the middle block last must join three pieces in one step: 0..16, 16..32 and 32..48.
  FreeMem(b, 16);
  EXPECT_EQ(MaxAvail(), 48u);
  void* all = GetMem(48);
  EXPECT_EQ(OffsetOf(all), 0u);
}

// The order of the frees picks the neighbours: b has a free block below and the live c above, d
// has the live c below and the arena's end above.
TEST_F(HeapTest, MergeWithOnlyTheLowerOrOnlyTheUpperNeighbour) {
  HeapReset(64);
  void* a = GetMem(16);
  void* b = GetMem(16);
  void* c = GetMem(16);
  void* d = GetMem(16);
  FreeMem(a, 16);
  FreeMem(b, 16);  // joins a below
  EXPECT_EQ(MaxAvail(), 32u);
  FreeMem(d, 16);  // alone at the top
  EXPECT_EQ(MaxAvail(), 32u);
  EXPECT_EQ(MemAvail(), 48u);
  FreeMem(c, 16);  // joins both
  EXPECT_EQ(MaxAvail(), 64u);
}

TEST_F(HeapTest, RequestsThatCannotBeMetReturnNilAndChangeNothing) {
  HeapReset(64);
  void* a = GetMem(40);
  ASSERT_NE(a, nullptr);
  // 25 rounds up to 32, more than the 24 left. The two largest sizes would wrap to 0 if rounded up
  // in 32 bits, and so pass for tiny requests.
  const uint32_t cases[] = {0, 25, 65, 0xFFFFFFFFu, 0xFFFFFFF9u};
  for (uint32_t size : cases) {
    EXPECT_EQ(GetMem(size), nullptr) << size;
    EXPECT_EQ(MemAvail(), 24u) << size;
    EXPECT_EQ(MaxAvail(), 24u) << size;
  }
  // An exact fit still succeeds, so the refused requests left the free block whole.
  EXPECT_NE(GetMem(24), nullptr);
}

TEST_F(HeapTest, FarReferencesNameArenaBytesAndZeroIsNil) {
  HeapReset(64);
  EXPECT_EQ(FarRef(nullptr), 0u);
  EXPECT_EQ(FarPtr(0), nullptr);
  uint8_t* a = static_cast<uint8_t*>(GetMem(16));
  EXPECT_EQ(FarRef(a), 8u);  // the first byte is not nil
  // A reference can name a byte inside a block, not just its start: a + 5 is 13 here and converts
  // back to the same address.
  EXPECT_EQ(FarPtr(FarRef(a + 5)), a + 5);
  EXPECT_EQ(FarAs<uint8_t>(FarRef(a)), a);
}

TEST_F(HeapTest, HeapNewConstructsInArenaMemory) {
  struct Thing {
    int32_t value = 41;
    uint8_t tail[20] = {};
  };
  HeapReset(64);
  Thing* t = HeapNew<Thing>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->value, 41);
  EXPECT_EQ(MemAvail(), 64u - HeapRound(sizeof(Thing)));
  // No size is passed, so what is returned to the heap must follow from the type.
  HeapDelete(t);
  EXPECT_EQ(MemAvail(), 64u);
  HeapReset(16);
  EXPECT_EQ(HeapNew<Thing>(), nullptr);  // 16 bytes do not hold a Thing
}

using HeapDeathTest = test_support::FreshStateTest;

TEST_F(HeapDeathTest, FreeingABlockTwiceIsAnInvalidPointerOperation) {
  HeapReset(64);
  void* a = GetMem(16);
  // The first free is valid and runs outside the death check, so only the second one can account
  // for the exit.
  FreeMem(a, 16);
  EXPECT_EXIT(FreeMem(a, 16), testing::ExitedWithCode(204), "Runtime error 204");
}

TEST_F(HeapDeathTest, FreeingMemoryOutsideTheArenaIsAnInvalidPointerOperation) {
  HeapReset(64);
  // The array is 32 bytes long, enough for the 16 claimed, so its address is what gets it refused.
  uint64_t outside[4];
  EXPECT_EXIT(FreeMem(outside, 16), testing::ExitedWithCode(204), "Runtime error 204");
}

}  // namespace
}  // namespace platform
