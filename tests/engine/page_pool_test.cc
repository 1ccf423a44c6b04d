// Tests of the page pool with conventional buffers: building and releasing
// the pool, lookups and reads, eviction and write-back, freeing, flushing,
// the ring order, packing and the journal's page image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/index_page.h"
#include "engine/page_pool.h"
#include "engine/status.h"
#include "platform/dos_calls.h"
#include "platform/heap.h"
#include "tests/engine/page_pool_fixture.h"

namespace {

using namespace engine;
using namespace pool_test;

// One buffer takes two heap blocks, the page buffer and its descriptor of 32 bytes. The size tests
// divide and multiply by this sum to predict how many buffers fit.
constexpr uint32_t kPerBuffer = kPageBufferSize + kDescriptorHeap;  // 3088
// 6 header bytes plus 62 items of 14 bytes each (4 reference, 4 child, 5 key characters and a
// zero): 6 + 62 * 14 = 874.
constexpr uint32_t kPage5 = 874;  // page size of a key of length 5

// Puts an item into a page in its in-memory form.
void PutItem(uint8_t* page, int i, int32_t ref, int32_t child, const char* key) {
  // Items count from 1. The key field is zeroed first because the copy leaves out the terminator:
  // the zeros end the string and give the packed form known bytes after a short key.
  uint8_t* item = Item(page, i);
  SetItemRef(item, ref);
  SetItemChild(item, child);
  std::memset(ItemKey(item), 0, kKeyBytes);
  std::memcpy(ItemKey(item), key, std::strlen(key));
}

// The packed bytes of the three items used by several tests (L = 5).
const std::vector<uint8_t> kThreeItemsPacked = {
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00,                          // count 3, leaf
    0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // item 1
    'A', 'B', 0, 0, 0, 0,
    0x22, 0x22, 0x22, 0x22, 0x07, 0x00, 0x00, 0x00,              // item 2
    'C', 'D', 'E', 0, 0, 0,
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,              // item 3
    'F', 'G', 'H', 'I', 'J', 0};

// Builds in memory the page whose disk form is kThreeItemsPacked: 6 + 3 * 14 = 48 bytes. Clearing
// stops at the page area, so the back reference that DescriptorOf needs survives.
void PutThreeItems(uint8_t* page) {
  std::memset(page, 0, kPageAreaSize);
  SetItemCount(page, 3);
  SetLeftChild(page, 0);
  PutItem(page, 1, 0x11, 0, "AB");
  PutItem(page, 2, 0x22222222, 7, "CDE");
  PutItem(page, 3, -1, 0, "FGHIJ");
}

// The caller must keep from + count within the vector, since the iterators are not checked.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + count);
}

using PagePoolTest = PoolTest;

// --- building the pool -----------------------------------------------------

struct SizeCase {
  // The count AllocatePagePool must return, even when it is below the minimum of eight and the
  // pool is given up.
  uint32_t buffersThatFit;
  bool ok;
};

// Adds the case parameter to PoolTest, so each count starts from a fresh heap.
class PoolSizeTest : public PoolTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(PoolSizeTest, FewerThanEightBuffersFailAndLeaveNothingAllocated) {
  const SizeCase c = GetParam();
  // The 100 spare bytes are far less than the 3088 of another buffer, so the count stays exact.
  // With 7 buffers, keep is before - 21616 - 100.
  const uint32_t before = platform::MemAvail();
  // Room for exactly buffersThatFit buffers above the heap to keep.
  const uint32_t keep = before - c.buffersThatFit * kPerBuffer - 100;
  const uint32_t result = AllocatePagePool(keep, 0);
  EXPECT_EQ(result, c.buffersThatFit);  // the result is returned either way
  if (c.ok) {
    EXPECT_TRUE(EngineOk);
    EXPECT_EQ(Pool.pageCount, c.buffersThatFit);
    EXPECT_EQ(platform::MemAvail(), before - c.buffersThatFit * kPerBuffer);
  } else {
    // Seven buffers are returned as a count but fail with kTooFewBuffers, so callers have to look
    // at EngineOk and not at the result alone.
    EXPECT_FALSE(EngineOk);
    EXPECT_EQ(EngineError, kTooFewBuffers);
    EXPECT_EQ(HeadDescriptor(), nullptr);
    EXPECT_EQ(Pool.pageCount, 0);
    EXPECT_EQ(platform::MemAvail(), before);
    // MaxAvail is compared as well as MemAvail: equal totals could still hide a heap left in
    // pieces, while an equal largest block shows that the freed blocks merged again.
    EXPECT_EQ(platform::MaxAvail(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, PoolSizeTest,
                         ::testing::Values(SizeCase{0, false}, SizeCase{7, false},
                                           SizeCase{8, true}, SizeCase{9, true}),
                         [](const auto& info) {
                           // The suffix becomes part of the test name, which may hold letters and
                           // digits but no spaces; 7 gives "7Buffers".
                           return std::to_string(info.param.buffersThatFit) + "Buffers";
                         });

// Enough free bytes in total do not make a buffer: the descriptor needs a block of its own. When
// that second allocation cannot be met, the page buffer already taken has to go back to the heap.
TEST_F(PagePoolTest, BufferWithoutRoomForItsDescriptorIsGivenBack) {
  // Free: one hole of exactly one buffer, one of 8 bytes and 24 at the end:
  // 3088 bytes in all, but no 32 bytes left once the buffer is taken.
  void* hole = platform::GetMem(kPageBufferSize);
  // The two pins stay allocated so that the freed blocks beside them cannot merge. Without pin1,
  // hole and small would join into one larger block and the largest free block would no longer be
  // exactly one buffer.
  void* pin1 = platform::GetMem(8);
  void* small = platform::GetMem(8);
  void* pin2 = platform::GetMem(8);
  // Takes everything but the last 24 bytes. After the two frees below, the free space is 3056 + 8
  // + 24 = 3088 bytes, in three separate pieces.
  ASSERT_NE(platform::GetMem(platform::MemAvail() - 24), nullptr);
  platform::FreeMem(hole, kPageBufferSize);
  platform::FreeMem(small, 8);
  ASSERT_EQ(platform::MemAvail(), kPerBuffer);
  ASSERT_EQ(platform::MaxAvail(), kPageBufferSize);
  EXPECT_EQ(AllocatePagePool(0, 0), 0u);
  EXPECT_EQ(EngineError, kTooFewBuffers);
  EXPECT_EQ(platform::MemAvail(), kPerBuffer);
  EXPECT_EQ(platform::MaxAvail(), kPageBufferSize);
  EXPECT_NE(pin1, pin2);
}

// A heap with room for far more buffers still yields eight when the flag is set.
TEST_F(PagePoolTest, CapFlagGivesExactlyEightConventionalBuffers) {
  EXPECT_EQ(AllocatePagePool(kPoolCapFlag, 0), 8u);
  EXPECT_TRUE(EngineOk);
  EXPECT_FALSE(Pool.usesEms);
  EXPECT_EQ(RingPages(), std::vector<int32_t>(8, 0));
}

TEST_F(PagePoolTest, WithoutTheCapFlagEveryBufferAboveTheHeapToKeepIsTaken) {
  const uint32_t before = platform::MemAvail();
  const uint32_t keep = 10000;
  // The division rounds down, so what is left over lies between keep and keep + 3087 bytes, which
  // the two range checks confirm.
  const uint32_t expected = (before - keep) / kPerBuffer;
  EXPECT_EQ(AllocatePagePool(keep, 0), expected);
  EXPECT_GE(platform::MemAvail(), keep);
  EXPECT_LT(platform::MemAvail(), keep + kPerBuffer);
}

TEST_F(PagePoolTest, CapFlagStillNeedsTheHeapToKeep) {
  // Leaves room for seven buffers and one byte. The flag is added to the byte count in the same
  // argument, so both have to be honoured together: the cap does not allow digging into the heap
  // to keep.
  const uint32_t keep = platform::MemAvail() - 7 * kPerBuffer - 1;
  AllocatePagePool(kPoolCapFlag + keep, 0);
  EXPECT_EQ(EngineError, kTooFewBuffers);
}

TEST_F(PagePoolTest, BuffersStartZeroedWithTheirBackReference) {
  MakeEightBuffers();
  PageDescriptor* d = HeadDescriptor();
  for (int i = 0; i < 8; ++i) {
    // DescriptorOf goes from a buffer to its descriptor through the reference stored behind the
    // page bytes, and PageAddress goes the other way. The two must agree for each buffer, and the
    // zero check stops just before that reference.
    const uint8_t* buffer = PageAddress(d);
    EXPECT_EQ(DescriptorOf(buffer), d);
    for (uint32_t b = 0; b < kBackReferenceOffset; ++b) ASSERT_EQ(buffer[b], 0) << b;
    EXPECT_EQ(d->owner, 0u);
    EXPECT_FALSE(d->inEms);
    d = platform::FarAs<PageDescriptor>(d->next);
  }
  // Eight steps along next lead back to the start, so the ring is closed and holds exactly eight
  // descriptors.
  EXPECT_EQ(d, HeadDescriptor());
}

TEST_F(PagePoolTest, ReleaseGivesEveryByteBack) {
  const uint32_t before = platform::MemAvail();
  // With nothing to keep and no cap the pool takes as many buffers as fit, so the release has to
  // return a long run of block pairs and leave one whole free block.
  AllocatePagePool(0, 0);
  ASSERT_TRUE(EngineOk);
  ReleasePagePool();
  EXPECT_EQ(HeadDescriptor(), nullptr);
  EXPECT_EQ(Pool.pageCount, 0);
  EXPECT_EQ(platform::MemAvail(), before);
  EXPECT_EQ(platform::MaxAvail(), before);
}

// --- lookups and reads -----------------------------------------------------

TEST_F(PagePoolTest, OnePageIsReadOnceAndOtherKeysAndStoresGetTheirOwnBuffers) {
  MakeEightBuffers();
  // Two keys of length 5 make a row of 2 * 874 = 1748 bytes. Page 2 of key 1 starts at 2 * 1748 =
  // 3496 and page 2 of key 2 at 3496 + 874 = 4370.
  RecordStore* a = MakeStore("A", {5, 5}, 4);
  RecordStore* b = MakeStore("B", {5}, 4);
  // Page 2 of key 1 of A, packed on disk; row size 1748.
  std::vector<uint8_t> file = ReadFileBytes("A._IX");
  std::copy(kThreeItemsPacked.begin(), kThreeItemsPacked.end(), file.begin() + 2 * 1748);
  file[2 * 1748 + kPage5] = 1;  // page 2 of key 2: one item, rest zero
  WriteFileBytes("A._IX", file);

  uint8_t* first = GetPage(a, 2, 1);
  ASSERT_TRUE(EngineOk);
  // A read fetches the whole disk page whatever its item count, unlike a write, which stops after
  // the last used item.
  EXPECT_EQ(CountsOf(Reads, a->IndexFile.handle), std::vector<uint16_t>{kPage5});
  EXPECT_EQ(ItemCount(first), 3);
  EXPECT_EQ(ItemRef(Item(first, 2)), 0x22222222);
  EXPECT_EQ(ItemChild(Item(first, 2)), 7);
  EXPECT_STREQ(reinterpret_cast<const char*>(ItemKey(Item(first, 3))), "FGHIJ");

  // The same store, page and key are found in the pool: same address and no further read.
  EXPECT_EQ(GetPage(a, 2, 1), first);
  EXPECT_EQ(CountsOf(Reads, a->IndexFile.handle).size(), 1u);

  uint8_t* otherKey = GetPage(a, 2, 2);
  EXPECT_NE(otherKey, first);
  EXPECT_EQ(ItemCount(otherKey), 1);
  uint8_t* otherStore = GetPage(b, 2, 1);
  EXPECT_NE(otherStore, first);
  EXPECT_NE(otherStore, otherKey);
  EXPECT_EQ(ItemCount(otherStore), 0);
  EXPECT_EQ(CountsOf(Reads, a->IndexFile.handle).size(), 2u);
  EXPECT_EQ(CountsOf(Reads, b->IndexFile.handle), std::vector<uint16_t>{kPage5});
  // The three 2s are B's page, then key 2 and key 1 of A. The page number alone does not identify
  // a buffer; store and key number count too.
  EXPECT_EQ(RingPages(), (std::vector<int32_t>{2, 2, 2, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(Writes.empty());
}

TEST_F(PagePoolTest, EvictingADirtyPageWritesOnlyItsUsedItems) {
  MakeEightBuffers();
  // Ten rows leave pages 1 to 9 usable, one more than the eight buffers. Pages 1 to 8 fill the
  // pool and page 9 forces the first eviction.
  RecordStore* a = MakeStore("A", {5}, 10);
  uint8_t* page1 = GetPage(a, 1, 1);
  PutThreeItems(page1);
  MarkPageDirty(page1);
  for (int32_t p = 2; p <= 8; ++p) GetPage(a, p, 1);
  ASSERT_TRUE(EngineOk);
  EXPECT_TRUE(Writes.empty());
  Reads.clear();

  GetPage(a, 9, 1);  // page 1 is the least recently used
  ASSERT_TRUE(EngineOk);
  // The write is 6 + 3 * 14 = 48 bytes in packed form. The remaining 826 bytes of the disk page
  // keep their old content, here zeros.
  EXPECT_EQ(CountsOf(Writes, a->IndexFile.handle), std::vector<uint16_t>{48});
  EXPECT_EQ(CountsOf(Reads, a->IndexFile.handle), std::vector<uint16_t>{kPage5});
  const std::vector<uint8_t> file = ReadFileBytes("A._IX");
  EXPECT_EQ(Slice(file, kPage5, 48), kThreeItemsPacked);
  EXPECT_EQ(Slice(file, kPage5 + 48, kPage5 - 48), std::vector<uint8_t>(kPage5 - 48, 0));
  EXPECT_EQ(RingPages(), (std::vector<int32_t>{9, 8, 7, 6, 5, 4, 3, 2}));
}

TEST_F(PagePoolTest, PageWithNoItemsIsWrittenAsSixBytes) {
  MakeEightBuffers();
  // Two pages are in use, so the new one gets number 3, whose row does not exist in the file yet.
  RecordStore* a = MakeStore("A", {5}, 3);  // pages 1 and 2 in use
  int32_t number = 0;
  uint8_t* page = NewPage(a, 1, &number);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(number, 3);
  SetItemCount(page, 0);
  SetLeftChild(page, 0x01020304);
  MarkPageDirty(page);
  // Forgets what NewPage itself wrote, so that the count below belongs to the flush alone.
  Writes.clear();
  FlushStorePages(a, false);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(CountsOf(Writes, a->IndexFile.handle), std::vector<uint16_t>{6});
  const std::vector<uint8_t> file = ReadFileBytes("A._IX");
  // The file has grown to four full rows although the flush wrote six bytes, so NewPage had
  // already extended it.
  ASSERT_EQ(file.size(), 4 * kPage5);
  EXPECT_EQ(Slice(file, 3 * kPage5, 6),
            (std::vector<uint8_t>{0x00, 0x00, 0x04, 0x03, 0x02, 0x01}));
  EXPECT_FALSE(DescriptorOf(page)->dirty);
}

TEST_F(PagePoolTest, NewPageTakesTheLeastRecentBufferAndLeavesItUncleared) {
  MakeEightBuffers();
  RecordStore* a = MakeStore("A", {5}, 10);
  for (int32_t p = 1; p <= 8; ++p) GetPage(a, p, 1);
  // The lookup that fetches the pointer also makes page 1 the most recent, which is why pages 2 to
  // 8 are touched once more to push it back to the end.
  uint8_t* oldest = GetPage(a, 1, 1);
  for (int32_t p = 2; p <= 8; ++p) GetPage(a, p, 1);  // page 1 is least recent again
  SetItemCount(oldest, 5);
  MarkPageDirty(oldest);
  Writes.clear();
  int32_t number = 0;
  uint8_t* fresh = NewPage(a, 1, &number);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(fresh, oldest);
  EXPECT_EQ(number, 10);
  // The old count of 5 is still in the buffer. A caller must set the count and the left child
  // itself before marking the page dirty, or stale items would go to disk.
  EXPECT_EQ(ItemCount(fresh), 5);  // the caller fills the page
  EXPECT_FALSE(DescriptorOf(fresh)->dirty);
  EXPECT_EQ(RingPages().front(), 10);
  // The evicted page 1 went out with its five (zero) items first.
  ASSERT_FALSE(Writes.empty());
  // The first write is the evicted page, 5 * 14 + 6 = 76 bytes. Its content must leave the buffer
  // before the new page takes it over.
  EXPECT_EQ(Writes.front().count, 5 * 14 + 6);
}

TEST_F(PagePoolTest, FailedReadLeavesNoBufferFindableUnderThatPage) {
  MakeEightBuffers();
  RecordStore* a = MakeStore("A", {5}, 3);
  // Page 5 would start at 5 * 874 = 4370, but the file ends at 3 * 874 = 2622. The buffer chosen
  // for the read must not keep the page's identity, or a later lookup would return its unread
  // bytes as a hit.
  EXPECT_EQ(GetPage(a, 5, 1), nullptr);  // past the end of the file
  EXPECT_EQ(EngineError, kShortRead);
  EXPECT_EQ(RingPages(), std::vector<int32_t>(8, 0));

  std::vector<uint8_t> file = ReadFileBytes("A._IX");
  file.resize(6 * kPage5, 0);
  std::copy(kThreeItemsPacked.begin(), kThreeItemsPacked.end(), file.begin() + 5 * kPage5);
  WriteFileBytes("A._IX", file);
  // Clears the recorded error so that the check after the retry speaks for the second lookup
  // alone.
  ResetStatus();
  Reads.clear();
  uint8_t* page = GetPage(a, 5, 1);
  ASSERT_TRUE(EngineOk);
  // One read shows that the retry went to the file instead of finding a leftover from the failed
  // attempt.
  EXPECT_EQ(Reads.size(), 1u);
  EXPECT_EQ(ItemCount(page), 3);
}

TEST_F(PagePoolTest, FailedWriteBackKeepsThePageDirtyAndWhole) {
  MakeEightBuffers();
  RecordStore* a = MakeStore("A", {5}, 3);
  uint8_t* page = GetPage(a, 2, 1);
  PutThreeItems(page);
  MarkPageDirty(page);
  platform::ArmWriteFault(0, platform::IoSeam::Fault::kFail);
  // Release is asked for, but a page that could not be written must stay owned and dirty: its
  // changes exist nowhere else.
  FlushStorePages(a, true);
  EXPECT_EQ(EngineError, kDosFailure);
  PageDescriptor* d = DescriptorOf(page);
  EXPECT_TRUE(d->dirty);
  EXPECT_NE(d->owner, 0u);
  // Packing moves items 2 and up within the buffer itself. Finding item 2 in its in-memory slot
  // shows that the page was unpacked again even though the write failed.
  EXPECT_STREQ(reinterpret_cast<const char*>(ItemKey(Item(page, 2))), "CDE");
  EXPECT_EQ(ItemChild(Item(page, 2)), 7);

  platform::DisarmWriteFault();
  // The same call works as the retry: the page is still dirty, so it is written now, and then its
  // buffer is let go.
  FlushStorePages(a, true);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(Slice(ReadFileBytes("A._IX"), 2 * kPage5, 48), kThreeItemsPacked);
  EXPECT_EQ(RingPages(), std::vector<int32_t>(8, 0));
}

// A page as the pool names it: store, key number, page number.
struct Identity {
  // The store's far reference as kept in the descriptor; 0 marks a free buffer.
  uint32_t owner;
  int keyNumber;
  int32_t pageNumber;
  // Memberwise equality is what std::find and the vector comparisons against the model rely on.
  bool operator==(const Identity&) const = default;
};

// The pages of the ring from the most to the least recently used buffer,
// free buffers left out.
std::vector<Identity> HeldPages() {
  // The head is the least recently used buffer, so its next is the most recent and the walk ends
  // at the head. A pool must exist, as the head is not checked for null.
  std::vector<Identity> held;
  PageDescriptor* d = platform::FarAs<PageDescriptor>(HeadDescriptor()->next);
  for (uint16_t i = 0; i < Pool.pageCount; ++i) {
    if (d->owner != 0) held.push_back({d->owner, d->keyNumber, d->pageNumber});
    d = platform::FarAs<PageDescriptor>(d->next);
  }
  return held;
}

// Runs the pool beside a plain list that models least recent use and compares buffers, read counts
// and order. The fixed seed makes a failing step repeat.
TEST_F(PagePoolTest, LookupsKeepTheOrderOfLeastRecentUseOverManyPagesOfTwoStores) {
  // 40 buffers, 2 stores of 2 keys with 60 pages each: lookups that hit
  // and miss in every mix, with flushes that let one store's buffers go.
  const uint32_t keep = platform::MemAvail() - 40 * kPerBuffer - 100;
  ASSERT_EQ(AllocatePagePool(keep, 0), 40u);
  const size_t buffers = 40;
  RecordStore* stores[] = {MakeStore("A", {5, 12}, 61), MakeStore("B", {30, 5}, 61)};
  std::vector<Identity> model;  // most recent first
  uint32_t random = 12345;
  for (int step = 0; step < 6000; ++step) {
    random = random * 1103515245u + 12345u;
    // Drops the low eight bits, which repeat with short periods in a generator that wraps at a
    // power of two.
    const uint32_t r = random >> 8;
    RecordStore* store = stores[r % 2];
    const int keyNumber = 1 + static_cast<int>(r / 2 % 2);
    // Mostly a few hot pages, now and then any of the 60.
    const int32_t pageNumber = 1 + static_cast<int32_t>(r / 4 % 8 < 6 ? r / 32 % 12 : r / 32 % 60);
    const Identity page{platform::FarRef(store), keyNumber, pageNumber};

    const size_t readsBefore = Reads.size();
    uint8_t* buffer = GetPage(store, pageNumber, keyNumber);
    ASSERT_NE(buffer, nullptr) << step;
    const auto at = std::find(model.begin(), model.end(), page);
    const bool held = at != model.end();
    if (held) model.erase(at);
    // The oldest entry goes only on a miss with all 40 buffers held. A hit just moves its page,
    // and after a releasing flush the freed buffers are filled before anything is evicted.
    if (!held && model.size() == buffers) model.pop_back();
    model.insert(model.begin(), page);
    // A hit costs no read and a miss exactly one, so the model's idea of what is held is tested at
    // each step and not just at the full comparisons.
    ASSERT_EQ(Reads.size() - readsBefore, held ? 0u : 1u) << step;
    ASSERT_EQ(DescriptorOf(buffer)->pageNumber, pageNumber) << step;
    // Some pages are made dirty so that evictions include write-backs as well as plain reuse.
    if (step % 16 == 0) MarkPageDirty(buffer);
    if (step % 1000 == 999) {
      FlushStorePages(stores[1], true);
      ASSERT_TRUE(EngineOk);
      // Takes the released store's pages out of the model without disturbing the order of the
      // others, as the flush must do in the ring.
      std::erase_if(model, [&](const Identity& i) { return i.owner == platform::FarRef(stores[1]); });
    }
    if (step % 250 == 0) ASSERT_EQ(HeldPages(), model) << step;
  }
  EXPECT_EQ(HeldPages(), model);
}

TEST_F(PagePoolTest, TwoBuffersHoldingOnePageAreFoundAsTheRingFindsThem) {
  MakeEightBuffers();
  RecordStore* a = MakeStore("A", {5}, 10);
  // A damaged free chain names page 3, which is in use: the new page is a
  // second buffer for page 3, and lookups find the more recent one first.
  std::vector<uint8_t> file = ReadFileBytes("A._IX");
  // The first four bytes of a free page hold the number of the next free one, and -1 ends the
  // chain. NewPage therefore takes page 3 from FreeHead and finds no successor.
  std::fill_n(file.begin() + 3 * kPage5, 4, 0xFF);  // the chain's end
  WriteFileBytes("A._IX", file);
  a->Keys[1]->FreeHead = 3;
  a->Keys[1]->FreeCount = 1;
  uint8_t* older = GetPage(a, 3, 1);
  // Puts another page between the two buffers for page 3, so the ring reads 3 (newer), 1, 3
  // (older) after NewPage.
  GetPage(a, 1, 1);
  int32_t number = 0;
  uint8_t* newer = NewPage(a, 1, &number);
  ASSERT_TRUE(EngineOk);
  ASSERT_EQ(number, 3);
  ASSERT_NE(newer, older);
  // Drops any reads made by NewPage before the lookups are counted.
  Reads.clear();
  EXPECT_EQ(GetPage(a, 3, 1), newer);
  // Once the newer one is freed, the older one is found, without a read.
  FreePage(newer);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(GetPage(a, 3, 1), older);
  EXPECT_TRUE(Reads.empty());
  EXPECT_EQ(RingPages(), (std::vector<int32_t>{3, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(PagePoolTest, ABufferLetGoByHandIsReadAgain) {
  MakeEightBuffers();
  RecordStore* a = MakeStore("A", {5}, 10);
  uint8_t* two = GetPage(a, 2, 1);
  GetPage(a, 3, 1);
  // Clearing owner is enough to free a buffer, even though its page number stays in place. A
  // lookup must therefore test the owner and not trust the number, nor any remembered position.
  DescriptorOf(two)->owner = 0;
  Reads.clear();
  GetPage(a, 2, 1);
  EXPECT_EQ(Reads.size(), 1u);
  EXPECT_EQ(RingPages(), (std::vector<int32_t>{2, 3, 0, 0, 0, 0, 0, 0}));
}

// --- freeing and flushing --------------------------------------------------

TEST_F(PagePoolTest, FreedBufferIsReusedFirstAndTheOthersKeepTheirOrder) {
  MakeEightBuffers();
  RecordStore* a = MakeStore("A", {5}, 12);
  for (int32_t p = 1; p <= 8; ++p) GetPage(a, p, 1);
  // Makes page 3 the most recent, so the ring is 3, 8, 7, 6, 5, 4, 2, 1. Freeing it has to carry
  // its buffer from the front to the very end.
  uint8_t* three = GetPage(a, 3, 1);
  MarkPageDirty(three);
  FreePage(three);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(RingPages(), (std::vector<int32_t>{8, 7, 6, 5, 4, 2, 1, 0}));
  // Page 3 becomes the head of the key's free chain, and its first four bytes on disk hold -1
  // because no free page follows it.
  EXPECT_EQ(a->Keys[1]->FreeHead, 3);
  EXPECT_EQ(Slice(ReadFileBytes("A._IX"), 3 * kPage5, 4),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));

  Writes.clear();
  // The freed buffer sits at the head and is taken next, which spares page 1 from eviction. Its
  // dirty flag must be gone by then, or stale items would overwrite the chain link on disk.
  EXPECT_EQ(GetPage(a, 11, 1), three);
  EXPECT_TRUE(Writes.empty());  // the freed page is not written back
  EXPECT_EQ(RingPages(), (std::vector<int32_t>{11, 8, 7, 6, 5, 4, 2, 1}));
}

TEST_F(PagePoolTest, FlushWithReleaseFreesOnlyThatStoresBuffers) {
  MakeEightBuffers();
  RecordStore* a = MakeStore("A", {5}, 3);
  RecordStore* b = MakeStore("B", {5}, 3);
  uint8_t* b1 = GetPage(b, 1, 1);
  PutThreeItems(b1);
  MarkPageDirty(b1);
  GetPage(b, 2, 1);
  uint8_t* a1 = GetPage(a, 1, 1);
  PutThreeItems(a1);
  MarkPageDirty(a1);
  uint8_t* a2 = GetPage(a, 2, 1);
  SetItemCount(a2, 1);
  PutItem(a2, 1, 9, 0, "Z");
  MarkPageDirty(a2);
  const std::vector<uint8_t> bBefore = ReadFileBytes("B._IX");

  // Of four held pages, B's two must keep their owner, order and dirty state; the ring goes from
  // A2, A1, B2, B1 to B2, B1 and free buffers.
  FlushStorePages(a, true);
  ASSERT_TRUE(EngineOk);
  // Least recently used first: page 1, then page 2.
  EXPECT_EQ(CountsOf(Writes, a->IndexFile.handle), (std::vector<uint16_t>{48, 20}));
  EXPECT_TRUE(CountsOf(Writes, b->IndexFile.handle).empty());
  EXPECT_EQ(ReadFileBytes("B._IX"), bBefore);
  EXPECT_EQ(RingPages(), (std::vector<int32_t>{2, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(DescriptorOf(b1)->dirty);
  const std::vector<uint8_t> file = ReadFileBytes("A._IX");
  EXPECT_EQ(Slice(file, kPage5, 48), kThreeItemsPacked);
  EXPECT_EQ(Slice(file, 2 * kPage5, 20),
            (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 'Z', 0, 0, 0, 0, 0}));
}

TEST_F(PagePoolTest, FlushWithoutReleaseKeepsThePagesCachedAndUsable) {
  MakeEightBuffers();
  RecordStore* a = MakeStore("A", {5}, 3);
  uint8_t* page = GetPage(a, 1, 1);
  PutThreeItems(page);
  MarkPageDirty(page);
  FlushStorePages(a, false);
  ASSERT_TRUE(EngineOk);
  EXPECT_FALSE(DescriptorOf(page)->dirty);
  // Item 3 lies at 6 + 2 * 49 = 104 in memory but at 6 + 2 * 14 = 34 when packed, so this key is
  // readable only if the flush unpacked the page after writing it.
  EXPECT_STREQ(reinterpret_cast<const char*>(ItemKey(Item(page, 3))), "FGHIJ");
  Reads.clear();
  EXPECT_EQ(GetPage(a, 1, 1), page);
  EXPECT_TRUE(Reads.empty());
}

TEST_F(PagePoolTest, DropForgetsThePagesWithoutWriting) {
  MakeEightBuffers();
  RecordStore* a = MakeStore("A", {5}, 3);
  RecordStore* b = MakeStore("B", {5}, 3);
  uint8_t* page = GetPage(a, 1, 1);
  MarkPageDirty(page);
  // Set by hand, since no journal is involved here. The drop must clear it along with owner and
  // dirty, or the next page in this buffer would seem to have an image already.
  DescriptorOf(page)->imaged = 1;
  uint8_t* other = GetPage(b, 1, 1);
  MarkPageDirty(other);
  DropStorePages(a);
  EXPECT_TRUE(Writes.empty());
  PageDescriptor* d = DescriptorOf(page);
  EXPECT_EQ(d->owner, 0u);
  EXPECT_FALSE(d->dirty);
  EXPECT_FALSE(d->imaged);
  EXPECT_TRUE(DescriptorOf(other)->dirty);
  EXPECT_EQ(RingPages(), (std::vector<int32_t>{1, 0, 0, 0, 0, 0, 0, 0}));
}

// --- the ring --------------------------------------------------------------

TEST_F(PagePoolTest, MoveToFrontOfTheHeadTurnsTheRing) {
  MakeEightBuffers();
  RecordStore* a = MakeStore("A", {5}, 9);
  for (int32_t p = 1; p <= 8; ++p) GetPage(a, p, 1);
  PageDescriptor* head = HeadDescriptor();
  EXPECT_EQ(head->pageNumber, 1);
  MoveToFront(head);
  // The ring is circular, so 1, 8, 7 ... 2 is the same cycle started one place earlier. The head
  // moves on to page 2 while the others keep their order.
  EXPECT_EQ(RingPages(), (std::vector<int32_t>{1, 8, 7, 6, 5, 4, 3, 2}));
  MoveToFront(head);  // already the most recent: nothing changes
  EXPECT_EQ(RingPages(), (std::vector<int32_t>{1, 8, 7, 6, 5, 4, 3, 2}));
  GetPage(a, 5, 1);
  EXPECT_EQ(RingPages(), (std::vector<int32_t>{5, 1, 8, 7, 6, 4, 3, 2}));
  // prev walks the same ring backwards.
  std::vector<int32_t> backwards;
  PageDescriptor* d = HeadDescriptor();
  for (int i = 0; i < 8; ++i) {
    // The walk starts at the least recent page and goes 2, 3, 4, 6, 7, 8, 1, 5. Inserting each at
    // the front turns this into the order RingPages gives, so both link directions are compared.
    backwards.insert(backwards.begin(), d->pageNumber);
    d = platform::FarAs<PageDescriptor>(d->prev);
  }
  EXPECT_EQ(backwards, (std::vector<int32_t>{5, 1, 8, 7, 6, 4, 3, 2}));
}

TEST_F(PagePoolTest, GatherKeepsOwnedBuffersInOrderInFrontOfFreeOnes) {
  MakeEightBuffers();
  RecordStore* a = MakeStore("A", {5}, 9);
  for (int32_t p = 1; p <= 8; ++p) GetPage(a, p, 1);
  // Free pages 8, 5, 2 and 1 by hand, then gather.
  for (PageDescriptor* d = HeadDescriptor();;) {
    if (d->pageNumber == 8 || d->pageNumber == 5 || d->pageNumber <= 2) d->owner = 0;
    d = platform::FarAs<PageDescriptor>(d->next);
    if (d == HeadDescriptor()) break;
  }
  GatherFreeBuffers();
  EXPECT_EQ(RingPages(), (std::vector<int32_t>{7, 6, 4, 3, 0, 0, 0, 0}));
  // With a free buffer at the head, the next miss takes it and evicts nothing.
  EXPECT_EQ(HeadDescriptor()->owner, 0u);
}

TEST_F(PagePoolTest, ClearImagedFlagsClearsEveryBuffer) {
  MakeEightBuffers();
  PageDescriptor* d = HeadDescriptor();
  for (int i = 0; i < 8; ++i, d = platform::FarAs<PageDescriptor>(d->next)) d->imaged = 1;
  ClearImagedFlags();
  // The first loop went once round, so d is back at the head and the second loop visits the same
  // eight descriptors.
  for (int i = 0; i < 8; ++i, d = platform::FarAs<PageDescriptor>(d->next)) {
    EXPECT_FALSE(d->imaged);
  }
}

// --- packing and the page image ------------------------------------------

TEST(IndexPageTest, PackAndUnpackMoveItemsBetweenSlotWidths) {
  // The fill is not zero, so bytes that packing picks up by mistake show in the comparison.
  std::vector<uint8_t> page(kPageAreaSize, 0xEE);
  SetItemCount(page.data(), 3);
  SetLeftChild(page.data(), 0);
  for (int i = 1; i <= 3; ++i) {
    uint8_t* item = Item(page.data(), i);
    SetItemRef(item, i);
    SetItemChild(item, 10 * i);
    // Four bytes are copied so that the terminator is written too; "XY\0" holds exactly four with
    // its implicit zero.
    std::memcpy(ItemKey(item), i == 2 ? "XY\0" : "KEY\0", 4);
  }
  PackItems(page.data(), 3);
  const std::vector<uint8_t> packed = {
      3, 0, 0, 0, 0, 0,
      1, 0, 0, 0, 10, 0, 0, 0, 'K', 'E', 'Y', 0,
      2, 0, 0, 0, 20, 0, 0, 0, 'X', 'Y', 0, 0,
      3, 0, 0, 0, 30, 0, 0, 0, 'K', 'E', 'Y', 0};
  // A key of length 3 makes items of 3 + 9 = 12 bytes, so three of them end at 6 + 36 = 42.
  EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 42), packed);
  UnpackItems(page.data(), 3);
  for (int i = 1; i <= 3; ++i) {
    const uint8_t* item = Item(page.data(), i);
    EXPECT_EQ(ItemRef(item), i);
    EXPECT_EQ(ItemChild(item), 10 * i);
    EXPECT_STREQ(reinterpret_cast<const char*>(ItemKey(item)), i == 2 ? "XY" : "KEY");
  }
}

TEST(IndexPageTest, FullPagesOfEveryKeyLengthPackToTheDiskFormAndBack) {
  // Stops below the full length, where disk item and slot are equally wide and nothing moves; the
  // next test covers that case.
  for (int length = 1; length < kMaxKeyLength; ++length) {
    const uint32_t size = static_cast<uint32_t>(length) + 9;  // an item on disk
    std::vector<uint8_t> page(kPageAreaSize);
    // i * 13 repeats every 256 bytes; adding i / 256 makes each repeat differ, so an item copied
    // from the wrong place is noticed.
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 13 + i / 256);
    SetItemCount(page.data(), kMaxItems);
    const std::vector<uint8_t> before = page;
    // On disk item i (from 1) starts at 6 + (i - 1) * (L + 9), and holds the
    // first L + 9 bytes of its 49-byte slot.
    std::vector<uint8_t> expected(before.begin(), before.begin() + 6);
    for (int i = 1; i <= kMaxItems; ++i) {
      // For L = 5, item 2 comes from offset 55 and lands at 20. Source and target areas overlap,
      // so packing has to go from the first item up and unpacking from the last down, or items not
      // yet moved would be overwritten.
      const auto slot = before.begin() + 6 + (i - 1) * 49;
      expected.insert(expected.end(), slot, slot + size);
    }
    PackItems(page.data(), length);
    ASSERT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + expected.size()), expected)
        << length;
    // Nothing after the last packed item moves.
    ASSERT_TRUE(std::equal(page.begin() + expected.size(), page.end(),
                           before.begin() + expected.size()))
        << length;
    UnpackItems(page.data(), length);
    for (int i = 1; i <= kMaxItems; ++i) {
      const size_t at = 6 + (i - 1) * 49;
      // Compares the first L + 9 bytes of each slot. The bytes behind them are not in the disk
      // form, so the round trip cannot promise them.
      ASSERT_TRUE(std::equal(page.begin() + at, page.begin() + at + size, before.begin() + at))
          << length << " item " << i;
    }
  }
}

TEST(IndexPageTest, FullLengthKeysAndSingleItemsDoNotMove) {
  // At length 40 an item takes 40 + 9 = 49 bytes, the slot width. With a single item, item 1
  // starts at offset 6 in both forms whatever the key length.
  for (int length : {40, 1}) {
    std::vector<uint8_t> page(kPageAreaSize);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7);
    SetItemCount(page.data(), length == 40 ? 62 : 1);
    const std::vector<uint8_t> before = page;
    PackItems(page.data(), length);
    EXPECT_EQ(page, before) << length;
    UnpackItems(page.data(), length);
    EXPECT_EQ(page, before) << length;
  }
}

TEST(IndexPageTest, DamagedItemCountNeverMovesBytesOutsideThePage) {
  // The vector is exactly one page area: ASan reports any access beyond.
  std::vector<uint8_t> page(kPageAreaSize, 0);
  // Taken at its word, this count would reach 65535 * 49 bytes, over three million, so both
  // functions must limit the items they move. The stored count itself is left as it was.
  SetItemCount(page.data(), 0xFFFF);
  PackItems(page.data(), 1);
  UnpackItems(page.data(), 1);
  EXPECT_EQ(ItemCount(page.data()), 0xFFFF);
}

TEST_F(PagePoolTest, PageImageRecordIsBuiltInPlaceAndThePageIsKept) {
  MakeEightBuffers();
  RecordStore* a = MakeStore("A", {5}, 4);
  a->JournalFile = MakeDosFile("A._DI");
  DosCreate(a->JournalFile);
  ASSERT_TRUE(EngineOk);
  uint8_t* page = GetPage(a, 3, 1);
  SetItemCount(page, 2);
  SetLeftChild(page, 0x0A0B0C0D);
  PutItem(page, 1, 0x11, 0x21, "AB");
  PutItem(page, 2, 0x12, 0x22, "CDE");
  // The record reuses the page's own bytes: the key number replaces the low half of the left
  // child, and the page number and the whole left child follow the packed items at 6 + 2 * 14 = 34
  // and 38.
  WritePageImage(page);
  ASSERT_TRUE(EngineOk);
  const std::vector<uint8_t> expected = {
      0x02, 0x00, 0x01, 0x00, 0x0B, 0x0A,                    // count, key 1, high half
      0x11, 0, 0, 0, 0x21, 0, 0, 0, 'A', 'B', 0, 0, 0, 0,     // item 1
      0x12, 0, 0, 0, 0x22, 0, 0, 0, 'C', 'D', 'E', 0, 0, 0,   // item 2
      0x03, 0, 0, 0,                                          // page number
      0x0D, 0x0C, 0x0B, 0x0A};                                // leftmost child
  EXPECT_EQ(ReadFileBytes("A._DI"), expected);
  EXPECT_TRUE(DescriptorOf(page)->imaged);
  // The low half of this field was overwritten for the record, so it must be put back along with
  // the unpacked items before the page is used again.
  EXPECT_EQ(LeftChild(page), 0x0A0B0C0D);
  EXPECT_EQ(ItemCount(page), 2);
  EXPECT_EQ(ItemChild(Item(page, 2)), 0x22);
  EXPECT_STREQ(reinterpret_cast<const char*>(ItemKey(Item(page, 2))), "CDE");
}

// The commit hook is a plain function pointer and can carry no state, so it reports through these
// globals. -1 matches no open file until the test sets the journal's handle.
int16_t JournalHandle = -1;
int Commits = 0;
bool ImagedAtCommit = false;

// Notes, at the moment of a journal commit, whether any buffer is still marked as imaged. Commits
// of other handles are not counted, and each call goes on to the default commit.
int CountingCommit(int16_t handle) {
  if (handle == JournalHandle) {
    ++Commits;
    ImagedAtCommit = false;
    for (PageDescriptor* d = HeadDescriptor();;) {
      ImagedAtCommit = ImagedAtCommit || d->imaged;
      d = platform::FarAs<PageDescriptor>(d->next);
      if (d == HeadDescriptor()) break;
    }
  }
  return platform::DefaultDosCalls().commit(handle);
}

TEST_F(PagePoolTest, ImagedPageIsWrittenOnlyAfterTheJournalReachedTheDisk) {
  MakeEightBuffers();
  RecordStore* a = MakeStore("A", {5}, 4);
  a->JournalMode = true;
  a->JournalFile = MakeDosFile("A._DI");
  DosCreate(a->JournalFile);
  // Read after DosCreate, which is what gives the file its handle.
  JournalHandle = a->JournalFile.handle;
  uint8_t* one = GetPage(a, 1, 1);
  WritePageImage(one);
  MarkPageDirty(one);
  uint8_t* two = GetPage(a, 2, 1);
  WritePageImage(two);  // imaged but clean
  // Installed after both images are written, so the count covers only commits made by the flush.
  platform::ScopedDosCall<int (*)(int16_t)> commit(&platform::DosCallTable::commit,
                                                   &CountingCommit);
  FlushStorePages(a, false);
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(Commits, 1);
  // The marks must outlast the commit: if they were cleared earlier and the commit failed, a page
  // could be written to the index before its image is on disk.
  EXPECT_TRUE(ImagedAtCommit);  // flushed while the images were still marked
  EXPECT_FALSE(DescriptorOf(one)->imaged);
  // One commit covers the whole journal file, so the clean page loses its mark too, while the
  // single index write of 6 bytes belongs to the dirty, empty page 1.
  EXPECT_FALSE(DescriptorOf(two)->imaged);
  EXPECT_EQ(CountsOf(Writes, a->IndexFile.handle), std::vector<uint16_t>{6});
}

}  // namespace
