// The page pool's page operations: finding, reading, allocating, freeing and
// writing back index pages of the open stores, and the journal's page image.
#include <algorithm>

#include "ems/ems_heap.h"
#include "engine/dos_file.h"
#include "engine/guards.h"
#include "engine/index_page.h"
#include "engine/journal.h"
#include "engine/le.h"
#include "engine/page_pool.h"
#include "engine/status.h"
#include "engine/stores.h"

namespace engine {

namespace {

PageDescriptor* At(uint32_t ref) { return platform::FarAs<PageDescriptor>(ref); }
RecordStore* OwnerOf(const PageDescriptor* d) {
  return platform::FarAs<RecordStore>(d->owner);
}

uint32_t PageOffset(const RecordStore* store, const KeyDescriptor* key, int32_t page) {
  return static_cast<uint32_t>(page) * store->RowSize + key->KeyBase;
}

// The item count a write may use: never beyond the page's 62 slots.
int UsedItems(const uint8_t* page) { return std::min<int>(ItemCount(page), kMaxItems); }

void Forget(PageDescriptor* d) {
  UnindexHeldPage(d);
  d->owner = 0;
  d->dirty = 0;
  d->checked = 0;
}

// A clean buffer for a page the caller is about to load: the least recently
// used one, written back first when dirty. Nil on a failed write-back.
PageDescriptor* TakeLeastRecent(uint8_t** address) {
  PageDescriptor* head = HeadDescriptor();
  *address = PageAddress(head);
  if (head->dirty) {
    WritePageBack(*address, true);
    if (!EngineOk) return nullptr;
  }
  // Until it holds its new page the buffer is free, so that no lookup can
  // find it under the identity of the page it held before.
  Forget(head);
  return head;
}

// The buffer now holds the page, clean, as the most recently used one.
void Hold(PageDescriptor* d, RecordStore* store, int32_t pageNumber, int keyNumber) {
  d->owner = platform::FarRef(store);
  d->pageNumber = pageNumber;
  d->keyNumber = static_cast<uint16_t>(keyNumber);
  d->dirty = 0;
  d->checked = 0;
  IndexHeldPage(d);
  MoveToFront(d);
}

}  // namespace

uint8_t* PageAddress(PageDescriptor* descriptor) {
  if (!descriptor->inEms) return platform::FarAs<uint8_t>(descriptor->location);
  if (Pool.usesEms) SwitchToEngineMapping();
  return ems::MapBlock(descriptor->location, platform::EmsShowing::kByAddress);
}

uint8_t* GetPage(RecordStore* store, int32_t pageNumber, int keyNumber) {
  PageDescriptor* d = FindHeldPage(platform::FarRef(store), pageNumber, keyNumber);
  if (d != nullptr) {
    uint8_t* address = PageAddress(d);
    MoveToFront(d);
    return address;
  }

  uint8_t* address = nullptr;
  d = TakeLeastRecent(&address);
  if (d == nullptr) return nullptr;
  const KeyDescriptor* key = store->Keys[keyNumber];
  // A held index file's page is unpacked from where its cache holds it.
  // A key's slot holds one page (the open checks its size): one piece.
  static_assert(kPageAreaSize <= kTransferPiece);
  const uint32_t size = key->SlotSize;
  const uint8_t* slot = ReadAtInPlace(store->IndexFile, PageOffset(store, key, pageNumber),
                                      static_cast<uint16_t>(size), address);
  if (slot == nullptr) return nullptr;
  if (slot == address) {
    UnpackItems(address, key->KeyLength);
  } else {
    UnpackItemsFrom(slot, size, address, key->KeyLength);
  }
  Hold(d, store, pageNumber, keyNumber);
  return address;
}

uint8_t* NewPage(RecordStore* store, int keyNumber, int32_t* pageNumber) {
  ResetStatus();
  uint8_t* address = nullptr;
  PageDescriptor* d = TakeLeastRecent(&address);
  if (d == nullptr) return nullptr;
  const int32_t number = inner::TakeSlot(store, keyNumber);
  if (!EngineOk) return nullptr;
  *pageNumber = number;
  Hold(d, store, number, keyNumber);
  return PageAddress(d);
}

void MarkPageDirty(uint8_t* buffer) { DescriptorOf(buffer)->dirty = 1; }

void FreePage(uint8_t* buffer) {
  PageDescriptor* d = DescriptorOf(buffer);
  RecordStore* store = OwnerOf(d);
  if (store->JournalMode && d->imaged) {
    // The chain link goes over the page in the index file: its image must
    // be on disk first, as for a write-back (journal rule 2).
    FlushJournal(store);
    if (!EngineOk) return;
    ClearImagedFlags();
  }
  inner::ReleaseSlot(store, d->pageNumber, d->keyNumber);
  if (!EngineOk) return;
  Forget(d);
  GatherFreeBuffers();
}

void WritePageBack(uint8_t* buffer, bool leavePacked) {
  PageDescriptor* d = DescriptorOf(buffer);
  RecordStore* store = OwnerOf(d);
  const KeyDescriptor* key = store->Keys[d->keyNumber];
  if (store->JournalMode && d->imaged) {
    // Page images reach the disk before any page they protect is overwritten.
    FlushJournal(store);
    if (!EngineOk) return;
    ClearImagedFlags();
  }
  d->dirty = 0;
  PackItems(buffer, key->KeyLength);
  WriteAt(store->IndexFile, PageOffset(store, key, d->pageNumber),
          PackedSize(UsedItems(buffer), key->KeyLength), buffer);
  if (!EngineOk) {
    // The page stays whole and dirty in memory, so that it is not lost and
    // a later flush or close writes it again.
    UnpackItems(buffer, key->KeyLength);
    d->dirty = 1;
    return;
  }
  if (!leavePacked) UnpackItems(buffer, key->KeyLength);
}

// Page image record, built in place (n items, L = the key's length):
//   offset 0              2  item count n (the record's tag)
//   offset 2              2  key number (over the low half of the leftmost child)
//   offset 4              2  high 16 bits of the leftmost child
//   offset 6     n * (L + 9) the items, packed
//   6 + n * (L + 9)       4  page number
//   10 + n * (L + 9)      4  leftmost child
void WritePageImage(uint8_t* buffer) {
  PageDescriptor* d = DescriptorOf(buffer);
  RecordStore* store = OwnerOf(d);
  const int keyLength = store->Keys[d->keyNumber]->KeyLength;
  PackItems(buffer, keyLength);
  const uint32_t items = PackedSize(UsedItems(buffer), keyLength);
  const int32_t leftChild = LeftChild(buffer);
  PutU16(buffer + kPageImageKeyAt, d->keyNumber);
  PutI32(buffer + items + kTrailerPageNumberAt, d->pageNumber);
  PutI32(buffer + items + kTrailerLeftChildAt, leftChild);
  DosWrite(store->JournalFile, buffer, static_cast<uint16_t>(items + kPageImageTrailerSize));
  SetLeftChild(buffer, leftChild);
  UnpackItems(buffer, keyLength);
  if (!EngineOk) return;
  d->imaged = 1;
  FlushJournal(store);  // journal rule 10
}

void FlushStorePages(RecordStore* store, bool release) {
  ResetStatus();
  const uint32_t owner = platform::FarRef(store);
  PageDescriptor* d = HeadDescriptor();
  for (uint16_t i = 0; d != nullptr && i < Pool.pageCount; ++i) {
    if (d->owner == owner) {
      if (d->dirty) {
        WritePageBack(PageAddress(d), release);
        if (!EngineOk) return;
      }
      if (release) {
        UnindexHeldPage(d);
        d->owner = 0;
      }
    }
    d = At(d->prev);
  }
  if (release) GatherFreeBuffers();
}

void DropStorePages(RecordStore* store) {
  const uint32_t owner = platform::FarRef(store);
  PageDescriptor* d = HeadDescriptor();
  for (uint16_t i = 0; d != nullptr && i < Pool.pageCount; ++i) {
    if (d->owner == owner) {
      d->imaged = 0;
      Forget(d);
    }
    d = At(d->next);
  }
}

}  // namespace engine
