// The page pool: a fixed ring of index page buffers, allocated once at
// engine set-up, in EMS blocks or on the heap, used least recently first.
//
// Page buffer, 3056 bytes:
//   offset 0    3044  the page in its in-memory form (index_page.h)
//   offset 3044    8  working room for a page image record
//   offset 3052    4  back reference: far reference of the PageDescriptor
#pragma once

#include <cstdint>
#include <vector>

#include "engine/index_page.h"
#include "engine/record_store.h"
#include "platform/heap.h"

namespace engine {

constexpr uint32_t kPageAreaSize = kPageHeader + kMaxItems * kItemSlot;
constexpr uint32_t kImageRoomSize = 8;
constexpr uint32_t kBackReferenceOffset = kPageAreaSize + kImageRoomSize;
constexpr uint32_t kBackReferenceSize = 4;
constexpr uint32_t kPageBufferSize = kBackReferenceOffset + kBackReferenceSize;
static_assert(kPageAreaSize == 3044 && kBackReferenceOffset == 3052 && kPageBufferSize == 3056);
constexpr uint32_t kDescriptorHeap = 32;  // heap taken by one descriptor
constexpr int kMinPageBuffers = 8;
constexpr uint32_t kPoolCapFlag = 1u << 30;

// One per buffer, on the heap. Far references are 32-bit heap references
// (platform::FarRef); location is a far reference of a conventional buffer
// or an EMSHeap block reference.
struct PageDescriptor {
  uint32_t next = 0;
  uint32_t prev = 0;
  uint32_t owner = 0;       // the RecordStore; 0 = the buffer is free
  int32_t pageNumber = 0;
  uint32_t location = 0;
  uint16_t keyNumber = 0;
  uint8_t dirty = 0;
  uint8_t inEms = 0;
  uint8_t imaged = 0;
  // The page passed the soundness check (page_check.h) since the buffer got
  // it; the engine's own changes keep a page sound, so it is not checked
  // again until the buffer holds another page.
  uint8_t checked = 0;
};
static_assert(platform::HeapRound(sizeof(PageDescriptor)) == kDescriptorHeap);

// One entry of the index of held pages (page_index.cc): a page's identity
// and the descriptor of the buffer that held it when the entry was made.
struct PageIndexEntry {
  uint32_t owner = 0;
  int32_t pageNumber = 0;
  uint32_t descriptor = 0;  // far reference; 0 = an empty entry
  uint16_t keyNumber = 0;
};

// The saved caller context and the engine context of the pool are the
// program-wide CallerEmsContext and EngineEmsContext (guards.h), shared with
// the exit guard.
struct PagePoolState {
  uint32_t head = 0;            // least recently used descriptor; 0 = none
  uint16_t pageCount = 0;
  bool usesEms = false;         // at least one buffer is in EMS
  // The index of held pages, in ordinary memory (the heap the program
  // plans stays as it is): open addressing, a power of two of entries.
  std::vector<PageIndexEntry> index;
  uint32_t indexUsed = 0;       // entries that are not empty
  // Two buffers hold the same page (a damaged free chain can do that): the
  // lookup then walks the ring, which finds the more recent one.
  bool indexShared = false;
};
extern PagePoolState Pool;

// Result: conventional buffers in the low word, EMS buffers in the high one.
uint32_t AllocatePagePool(uint32_t heapToKeep, uint16_t emsPagesWanted);
void ReleasePagePool();
uint8_t* PageAddress(PageDescriptor* descriptor);
uint8_t* GetPage(RecordStore* store, int32_t pageNumber, int keyNumber);
uint8_t* NewPage(RecordStore* store, int keyNumber, int32_t* pageNumber);
// The buffer's dirty flag. Key operations never set it themselves: they
// make a page writable through the journal gate (MakePageWritable,
// key_journal.h), which images the page first in journal mode.
void MarkPageDirty(uint8_t* buffer);
void FreePage(uint8_t* buffer);
void WritePageBack(uint8_t* buffer, bool leavePacked);
void WritePageImage(uint8_t* buffer);
void FlushStorePages(RecordStore* store, bool release);
void DropStorePages(RecordStore* store);
void MoveToFront(PageDescriptor* descriptor);
void GatherFreeBuffers();
void ClearImagedFlags();

// The index of held pages: a buffer's page is entered when the buffer gets
// it and removed when the buffer lets it go. FindHeldPage gives the buffer
// that holds the page, as the walk of the ring from the most recent buffer
// would find it; nil when no buffer holds it.
void IndexHeldPage(PageDescriptor* descriptor);
void UnindexHeldPage(PageDescriptor* descriptor);
PageDescriptor* FindHeldPage(uint32_t owner, int32_t pageNumber, int keyNumber);
void ResetPageIndex();

// The descriptor of a buffer, through its back reference.
PageDescriptor* DescriptorOf(const uint8_t* buffer);
PageDescriptor* HeadDescriptor();  // nil when the pool is empty

}  // namespace engine
