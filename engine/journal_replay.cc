// The roll-back of a store's journal: every header and page image is
// written back over its place in the order the records were appended, then
// the journal is committed. Runs when an operation in journal mode fails and
// when a store is opened beside an unfinished journal (in or outside journal
// mode). Record layouts and the numbered journal rules: journal.cc.
#include <cstdint>

#include "engine/dos_file.h"
#include "engine/guards.h"
#include "engine/index_page.h"
#include "engine/journal.h"
#include "engine/le.h"
#include "engine/page_pool.h"
#include "engine/status.h"
#include "engine/stores.h"
#include "platform/heap.h"

namespace engine {

namespace {

constexpr uint8_t kJournalMarker = 0;

// The 32 bytes of a header image record after its tag.
constexpr uint16_t kHeaderRecordRest = kHeaderImageRecordSize - kRecordTagSize;
constexpr int kRestNumberAt = kHeaderRecordDescriptorAt - kRecordTagSize;
constexpr int kRestImageAt = kHeaderRecordImageAt - kRecordTagSize;
constexpr int kRestLinkAt = kHeaderRecordLinkAt - kRecordTagSize;
static_assert(kRestLinkAt == 28);

// A page image record after its key number: the high half of the leftmost
// child, the items and the trailer (layout: journal.cc).
constexpr uint32_t kPageRecordTail =
    kPageImageItemsAt - kPageImageHighChildAt + kPageImageTrailerSize;
static_assert(kPageImageItemsAt == kPageHeader);  // the items as the packed page has them
static_assert(kPageImageHighChildAt == kPageImageKeyAt + 2);

bool Failed(int16_t code) {
  Fail(code);
  return false;
}

// Journal rule 9: an image fits the descriptor it is replayed into when it
// has the descriptor's slot size (and, for the data file, the store's key
// count) and counts a free chain and a tree the descriptor could hold: the
// slots it counts end below 4 GiB, and the pages of a key lie in rows the
// index file holds (a before-image never counts more than the store has).
// An image beyond them would make later adds write past the rows or over
// a header.
bool ImageFits(const RecordStore* store, int number, const uint8_t* image) {
  KeyDescriptor taken;
  uint8_t keyCount = 0;
  inner::TakeHeaderImage(image, number, &taken, &keyCount);
  if (taken.SlotSize != store->Keys[number]->SlotSize) return false;
  if (number == 0) return inner::CheckDataHeader(taken) == 0 && keyCount == store->KeyCount;
  return inner::CheckKeyHeader(taken) == 0 &&
         static_cast<uint32_t>(taken.UsedCount) <= store->RowCount;
}

// ReplayHeader: the rest of a header image record. A link other than -2 is
// written back into the first 4 bytes of the slot the image's FreeHead
// names (ReleaseSlot); then the image becomes the descriptor and its header.
bool ReplayHeader(RecordStore* store) {
  uint8_t rest[kHeaderRecordRest];
  if (!DosReadExact(store->JournalFile, rest, kHeaderRecordRest)) return false;
  const int number = GetU16(rest + kRestNumberAt);
  const uint8_t* image = rest + kRestImageAt;
  const int32_t link = GetI32(rest + kRestLinkAt);
  if (number > store->KeyCount || !ImageFits(store, number, image)) {
    return Failed(kJournalReplay);
  }
  KeyDescriptor* d = store->Keys[number];
  if (link != kNoLink) {
    const int32_t oldHead = d->FreeHead;
    d->FreeHead = link;
    inner::ReleaseSlot(store, GetI32(image + kImageFreeHeadAt), number);
    if (!EngineOk) {
      d->FreeHead = oldHead;
      return false;
    }
  }
  inner::TakeHeaderImage(image, number, d, &store->KeyCount);
  inner::WriteHeader(store, number, 0);
  if (!EngineOk) return false;
  d->HeaderDirty = false;
  return true;
}

// ReplayPage: the rest of a page image record of n items, read into the
// least recently used buffer of the pool and written back to its page.
bool ReplayPage(RecordStore* store, int n) {
  PageDescriptor* d = HeadDescriptor();
  if (d == nullptr) return Failed(kJournalReplay);  // no page pool to replay through
  uint8_t* buffer = PageAddress(d);
  if (buffer == nullptr) return Failed(kJournalReplay);
  if (d->dirty) {
    WritePageBack(buffer, true);
    if (!EngineOk) return false;
  }
  UnindexHeldPage(d);
  d->owner = 0;
  d->dirty = 0;

  uint8_t keyBytes[kPageImageHighChildAt - kPageImageKeyAt];
  if (!DosReadExact(store->JournalFile, keyBytes, sizeof keyBytes)) return false;
  const int keyNumber = GetU16(keyBytes);
  if (keyNumber < 1 || keyNumber > store->KeyCount) return Failed(kJournalReplay);
  const KeyDescriptor* key = store->Keys[keyNumber];
  const uint32_t items = PackedSize(n, key->KeyLength) - kPageImageItemsAt;
  // The items land where the packed page has them; the record's tail ends
  // below the buffer's back reference (n <= 62, L <= 40).
  uint8_t* rest = buffer + kPageImageHighChildAt;
  if (!DosReadExact(store->JournalFile, rest, static_cast<uint16_t>(items + kPageRecordTail))) {
    return false;
  }
  const uint8_t* trailer = buffer + kPageImageItemsAt + items;
  const int32_t pageNumber = GetI32(trailer + kTrailerPageNumberAt);
  const int32_t leftChild = GetI32(trailer + kTrailerLeftChildAt);
  if (pageNumber < 1 || pageNumber > key->UsedCount) return Failed(kJournalReplay);
  SetItemCount(buffer, static_cast<uint16_t>(n));
  SetLeftChild(buffer, leftChild);

  d->owner = platform::FarRef(store);
  d->pageNumber = pageNumber;
  d->keyNumber = static_cast<uint16_t>(keyNumber);
  d->dirty = 0;
  d->imaged = 0;
  UnpackItems(buffer, key->KeyLength);
  WritePageBack(buffer, true);
  const bool written = EngineOk;
  d->owner = 0;  // detached again, whatever the write did (never indexed)
  d->dirty = 0;
  return written;
}

// Journal rules 6 and 8: the places written back reach the disk before the
// journal that holds their images is cut.
bool FlushReplayedFiles(RecordStore* store) {
  DosFlush(store->DataFile);
  if (!EngineOk) return false;
  if (store->KeyCount > 0) {
    DosFlush(store->IndexFile);
    if (!EngineOk) return false;
  }
  return true;
}

}  // namespace

ReplayEnd ReplayJournal(RecordStore* store) {
  ResetStatus();
  DropStorePages(store);
  if (!DosSeek(store->JournalFile, 0) ||
      !DosWrite(store->JournalFile, &kJournalMarker, 1)) {
    Fail(kJournalReplay);
    return ReplayEnd::kFailed;
  }
  for (;;) {
    uint8_t tagBytes[kRecordTagSize];
    bool replayed = DosReadExact(store->JournalFile, tagBytes, kRecordTagSize);
    if (replayed) {
      const uint16_t tag = GetU16(tagBytes);
      if (tag >= 1 && tag <= kMaxPageImageTag) {
        replayed = ReplayPage(store, tag);
      } else if (tag == kHeaderImageTag) {
        replayed = ReplayHeader(store);
      } else if (tag == kEndTag) {
        return ReplayEnd::kEndRecord;
      } else {
        Fail(kJournalReplay);
        return ReplayEnd::kFailed;
      }
    }
    if (!replayed) {
      // Journal rule 7: only a read of the journal comes up short here.
      return EngineError == kShortRead ? ReplayEnd::kEndOfFile : ReplayEnd::kFailed;
    }
  }
}

void RollBack(RecordStore* store) {
  if (store->ReadOnly) {
    Fail(kRollBackReadOnly);
    return;
  }
  // With the pool in EMS the replay runs under the engine's own mapping; a
  // call that has not switched to it yet switches here and back after.
  const bool switched = PoolInEms && CallerEmsContext == 0;
  if (switched) SwitchToEngineMapping();
  const ReplayEnd end = ReplayJournal(store);
  if (switched) {
    KeptStatus replayed;
    SwitchToCallerMapping();
  }

  switch (end) {
    case ReplayEnd::kEndRecord:
      inner::FlushDataHeader(store);
      if (EngineOk && store->KeyCount > 0) inner::FlushIndexFile(store);
      if (!EngineOk) {
        Fail(kJournalReplay);
        return;
      }
      CommitJournal(store);
      return;
    case ReplayEnd::kEndOfFile:
      // A record cut short at the end is ignored (journal rule 7).
      ResetStatus();
      if (!FlushReplayedFiles(store)) {
        Fail(kJournalReplay);
        return;
      }
      CommitJournal(store);
      return;
    case ReplayEnd::kFailed:
      Fail(kJournalReplay);
      return;
  }
}

}  // namespace engine
