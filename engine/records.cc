// Data records of a store: add, delete, read and count. A record is one
// slot of SlotSize bytes of the data file; slot n starts at n * SlotSize.
// Callers keep 0 in the first 4 bytes of every record, so that a free slot
// (whose first 4 bytes hold a chain link, never 0) can be told from one.
//
// In journal mode an operation images the data header before its first
// change and commits the journal when it has finished; a failure after the
// journal was written rolls the store back and reports 10001 (add) or
// 10002 (delete). A failure before anything went to the journal is reported
// with its own code.
#include <cstdint>

#include "engine/dos_file.h"
#include "engine/journal.h"
#include "engine/le.h"
#include "engine/status.h"
#include "engine/stores.h"

namespace engine::inner {

void InsertRecord(RecordStore* store, RecRef* recRef, const void* buffer) {
  ResetStatus();
  MarkModified(store);
  if (!EngineOk) return;
  KeyDescriptor* d = store->Keys[0];
  uint8_t image[kHeaderImageSize];
  if (store->JournalMode) MakeHeaderImage(store, 0, image);
  const int32_t oldHead = d->FreeHead;

  const RecRef number = TakeSlot(store, 0);
  if (!EngineOk) return;
  auto undoTake = [&] {
    if (d->FromFreeChain) {
      d->FreeHead = oldHead;
      d->FreeCount += 1;
    } else {
      d->UsedCount -= 1;
    }
  };

  if (store->JournalMode) {
    // The taken slot's link is overwritten by the record: log it.
    WriteHeaderImage(store, 0, image, d->FromFreeChain ? d->FreeHead : kNoLink);
    if (EngineOk) FlushJournal(store);
    if (!EngineOk) {
      undoTake();
      FinishJournal(store, kAddRecordRolledBack);
      return;
    }
  }

  uint32_t at = 0;
  const bool placed = SlotOffset(store, 0, number, d->SlotSize, &at);
  if (placed) WriteAt(store->DataFile, at, d->SlotSize, buffer);
  if (!EngineOk) {
    // A write that came up short may have overwritten the slot's chain
    // link: put it back before the slot goes back on the chain (only where
    // the slot's place is known: never over the header slot).
    const bool relink = d->FromFreeChain && placed;
    uint8_t link[4];
    PutI32(link, d->FreeHead);
    undoTake();
    if (relink) {
      KeptStatus failure;
      WriteAt(store->DataFile, at, 4, link);
    }
  } else {
    *recRef = number;
    if (store->JournalMode) FlushDataHeader(store);
  }
  if (store->JournalMode) FinishJournal(store, kAddRecordRolledBack);
}

RecRef NextAppendedRecord(const RecordStore* store) {
  const KeyDescriptor* d = store->Keys[0];
  if (store->JournalMode || d->FreeHead != kEndOfChain || d->UsedCount == INT32_MAX) return 0;
  return d->UsedCount + 1;
}

void AppendRecords(RecordStore* store, int32_t count, const void* records, RecRef* first) {
  ResetStatus();
  KeyDescriptor* d = store->Keys[0];
  const RecRef number = NextAppendedRecord(store);
  const uint64_t bytes = static_cast<uint64_t>(count) * d->SlotSize;
  const bool oneTransfer = count > 0 && number != 0 && count <= INT32_MAX - d->UsedCount &&
                           static_cast<uint64_t>(number) * d->SlotSize + bytes < kFileLimit;
  if (!oneTransfer) {
    // Each record as InsertRecord places it: from the free chain, with the
    // journal, or up to the slot that would pass 4 GiB.
    const uint8_t* record = static_cast<const uint8_t*>(records);
    for (int32_t i = 0; i < count; ++i, record += d->SlotSize) {
      RecRef added = 0;
      InsertRecord(store, &added, record);
      if (!EngineOk) return;
      if (i == 0) *first = added;
    }
    return;
  }
  MarkModified(store);
  if (!EngineOk) return;
  d->HeaderDirty = true;
  uint32_t at = 0;
  if (!SlotOffset(store, 0, number, static_cast<uint32_t>(bytes), &at)) return;
  WriteAt(store->DataFile, at, static_cast<uint32_t>(bytes), records);
  if (!EngineOk) return;
  d->UsedCount += count;
  *first = number;
}

void RemoveRecord(RecordStore* store, RecRef recRef) {
  ResetStatus();
  // Only a record in 1..UsedCount can go onto the free chain; anything else
  // would damage it.
  if (recRef < 1 || recRef > store->Keys[0]->UsedCount) {
    Fail(kDeleteRecordZero);
    return;
  }
  MarkModified(store);
  if (!EngineOk) return;
  if (store->JournalMode) {
    // The release overwrites the record's first 4 bytes with the chain link:
    // they are logged with the before-image of the data header (journal
    // rule 4), and the journal is on disk before the release (rule 2).
    uint8_t image[kHeaderImageSize];
    MakeHeaderImage(store, 0, image);
    uint32_t at = 0;
    uint8_t first[4];
    if (SlotOffset(store, 0, recRef, 4, &at)) ReadAt(store->DataFile, at, 4, first);
    if (EngineOk) WriteSlotLinkImage(store, 0, recRef, GetI32(first), image);
    if (EngineOk) FlushJournal(store);
    if (!EngineOk) {
      FinishJournal(store, kDeleteRecordRolledBack);
      return;
    }
  }
  ReleaseSlot(store, recRef, 0);
  if (EngineOk && store->JournalMode) FlushDataHeader(store);
  if (store->JournalMode) FinishJournal(store, kDeleteRecordRolledBack);
}

void ReadRecord(RecordStore* store, RecRef recRef, void* buffer) {
  const uint32_t size = store->Keys[0]->SlotSize;
  uint32_t at = 0;
  if (!SlotOffset(store, 0, recRef, size, &at)) return;
  ReadAt(store->DataFile, at, size, buffer);
}

int32_t RecordCount(const RecordStore* store) {
  return store->Keys[0]->UsedCount - store->Keys[0]->FreeCount;
}

}  // namespace engine::inner
