// Slots of a store's files and their free chains: TakeSlot hands out a
// record slot (descriptor 0) or an index page (descriptor k), ReleaseSlot
// gives one back. The same routines serve the data file and every key; for a
// key they grow the index file by whole zero-filled rows.
//
// Free chain of a descriptor: FreeHead is the first free slot, -1 when the
// chain is empty; each free slot holds in its first 4 bytes the next free
// slot, -1 in the last one; FreeCount counts the chain. Slots are taken from
// the head and given back at the head.
//   Invariant: FreeHead and every link are -1 or in 1..UsedCount; a number
//   outside that range is refused with 10170 and never followed.
#include <cstdint>

#include "engine/dos_file.h"
#include "engine/le.h"
#include "engine/status.h"
#include "engine/stores.h"

namespace engine::inner {

namespace {

bool InChain(int32_t number, int32_t usedCount) { return number >= 1 && number <= usedCount; }

DosFile& FileOf(RecordStore* store, int key) {
  return key == 0 ? store->DataFile : store->IndexFile;
}

}  // namespace

bool SlotOffset(const RecordStore* store, int key, int32_t number, uint32_t count,
                uint32_t* offset) {
  uint64_t at = 0;
  if (number >= 0) {
    if (key == 0) {
      at = static_cast<uint64_t>(number) * store->Keys[0]->SlotSize;
    } else {
      at = static_cast<uint64_t>(number) * store->RowSize + store->Keys[key]->KeyBase;
    }
  }
  if (number < 0 || at + count >= kFileLimit) {
    Fail(kDosFailure);
    return false;
  }
  *offset = static_cast<uint32_t>(at);
  return true;
}

platform::HeldLayout IndexFileLayout(const RecordStore* store) {
  platform::HeldLayout layout;
  layout.rowSize = store->RowSize;
  for (int k = 1; k <= store->KeyCount; ++k) layout.unitStarts.push_back(store->Keys[k]->KeyBase);
  return layout;
}

int32_t TakeSlot(RecordStore* store, int key) {
  ResetStatus();
  KeyDescriptor* d = store->Keys[key];
  d->HeaderDirty = true;

  if (d->FreeHead == kEndOfChain) {
    if (d->UsedCount == INT32_MAX) {
      Fail(kDosFailure);  // no slot number is left; the offset would pass 4 GiB
      return 0;
    }
    d->FromFreeChain = false;
    d->UsedCount += 1;
    const int32_t number = d->UsedCount;
    if (key > 0 && static_cast<uint32_t>(number) > store->RowCount) {
      // Page `number` lies in a row the index file does not hold yet.
      const uint64_t row = uint64_t{store->RowCount} + 1;
      const uint64_t at = row * store->RowSize;
      if (row > INT32_MAX || at + store->RowSize >= kFileLimit) {
        Fail(kDosFailure);
      } else {
        ZeroFill(store->IndexFile, static_cast<uint32_t>(at), store->RowSize);
      }
      if (!EngineOk) {
        d->UsedCount -= 1;
        return 0;
      }
      store->RowCount += 1;
    }
    return number;
  }

  const int32_t number = d->FreeHead;
  if (!InChain(number, d->UsedCount)) {
    Fail(kBadFreeChain);
    return 0;
  }
  uint32_t at = 0;
  if (!SlotOffset(store, key, number, 4, &at)) return 0;
  uint8_t link[4];
  ReadAt(FileOf(store, key), at, 4, link);
  if (!EngineOk) return 0;
  const int32_t next = GetI32(link);
  if (next != kEndOfChain && !InChain(next, d->UsedCount)) {
    Fail(kBadFreeChain);
    return 0;
  }
  d->FreeHead = next;
  d->FromFreeChain = true;
  d->FreeCount -= 1;
  return number;
}

void ReleaseSlot(RecordStore* store, int32_t number, int key) {
  ResetStatus();
  KeyDescriptor* d = store->Keys[key];
  d->HeaderDirty = true;
  // A slot outside 1..UsedCount would put an impossible number on the chain
  // (slot 0 is the data header or the key headers' row).
  if (!InChain(number, d->UsedCount)) {
    Fail(kBadFreeChain);
    return;
  }
  uint32_t at = 0;
  if (!SlotOffset(store, key, number, 4, &at)) return;
  uint8_t link[4];
  PutI32(link, d->FreeHead);
  WriteAt(FileOf(store, key), at, 4, link);
  if (!EngineOk) return;
  d->FreeHead = number;
  d->FreeCount += 1;
}

}  // namespace engine::inner
