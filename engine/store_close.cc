// Closing, releasing and flushing record stores, and the NotClosed protocol.
//
// NotClosed byte (offset 20 of the data file), outside journal mode:
//   1. The first change after an open or a flush writes 1 there at once
//      (MarkModified).
//   2. Flushing and closing write every index page and key header first,
//      commit the index file, and then write the data header with NotClosed
//      0 and commit the data file: on this host a close commits nothing,
//      and a power loss could otherwise keep a data header that says closed
//      beside index pages that were never on disk.
//   3. Opening a store whose byte is not 0 fails with 10010 (store_open.cc).
// In journal mode the byte is never set; the journal protects the store.
#include "engine/dos_file.h"
#include "engine/page_pool.h"
#include "engine/status.h"
#include "engine/stores.h"
#include "platform/heap.h"

namespace engine::inner {

namespace {

// ReleaseStore's work; answers whether every file close succeeded.
bool ReleaseStoreFiles(RecordStore** handle) {
  RecordStore* store = *handle;
  bool closed = true;
  DropStorePages(store);
  if (store->KeyCount > 0) {
    ResetStatus();
    DosClose(store->IndexFile);
    closed = closed && EngineOk;
  }
  ResetStatus();
  DosClose(store->DataFile);
  closed = closed && EngineOk;
  FreeKeys(store, store->KeyCount);
  UnregisterStore(store);
  store->StoreTag = 0;
  platform::HeapDelete(store);
  *handle = nullptr;
  return closed;
}

}  // namespace

void ReleaseStore(RecordStore** handle) { ReleaseStoreFiles(handle); }

void CloseStore(RecordStore** handle) {
  ResetStatus();
  RecordStore* store = *handle;
  if (!IsRegistered(store)) {
    Fail(kStoreNotListed);
    return;
  }
  if (!store->JournalMode && !store->ReadOnly) {
    if (store->KeyCount > 0) {
      FlushStoreIndex(store, true);
      if (EngineOk) FlushIndexFile(store);
      if (!EngineOk) return;
    }
    WriteHeader(store, 0, 0);
    if (EngineOk) DosFlush(store->DataFile);
    if (!EngineOk) return;
  }
  bool journalClosed = true;
  if (store->JournalMode) {
    DosClose(store->JournalFile);
    journalClosed = EngineOk;
  }
  const bool filesClosed = ReleaseStoreFiles(handle);
  if (!journalClosed || !filesClosed) {
    Fail(kCloseFailed);
  } else {
    ResetStatus();
  }
}

void CloseAllStores() {
  int16_t firstFailure = 0;
  RecordStore* store = FirstStore();
  while (store != nullptr) {
    RecordStore* next = NextStore(store);
    CloseStore(&store);
    if (!EngineOk && firstFailure == 0) firstFailure = EngineError;
    ResetStatus();
    store = next;
  }
  if (firstFailure != 0) Fail(firstFailure);
}

void FlushStore(RecordStore* store) {
  if (!store->Modified || store->JournalMode) return;
  FlushStoreIndex(store, false);
  if (!EngineOk) return;
  if (store->KeyCount > 0) {
    FlushIndexFile(store);
    if (!EngineOk) return;
  }
  FlushDataHeader(store);
  if (!EngineOk) return;
  store->Modified = false;
}

void FlushStoreIndex(RecordStore* store, bool release) {
  FlushStorePages(store, release);
  if (!EngineOk) return;
  for (int k = 1; k <= store->KeyCount; ++k) {
    KeyDescriptor* d = store->Keys[k];
    if (!d->HeaderDirty) continue;
    d->HeaderDirty = false;
    WriteHeader(store, k, 0);
    if (!EngineOk) {
      d->HeaderDirty = true;  // still differs from the file: a retry writes it
      return;
    }
  }
}

void FlushDataHeader(RecordStore* store) {
  KeyDescriptor* d = store->Keys[0];
  if (d->HeaderDirty || !store->JournalMode) {
    const bool wasDirty = d->HeaderDirty;
    d->HeaderDirty = false;
    WriteHeader(store, 0, 0);
    if (!EngineOk) {
      d->HeaderDirty = wasDirty;
      return;
    }
  }
  DosFlush(store->DataFile);
}

void FlushIndexFile(RecordStore* store) { DosFlush(store->IndexFile); }

void MarkModified(RecordStore* store) {
  if (store->Modified) return;
  if (!store->JournalMode) {
    WriteNotClosed(store);
    // Modified stays false until the byte is on disk, so that the next
    // change tries again rather than going on with the byte still 0.
    if (!EngineOk) return;
  }
  store->Modified = true;
}

void WriteNotClosed(RecordStore* store) {
  const uint8_t set = kNotClosedSet;
  WriteAt(store->DataFile, kNotClosedAt, 1, &set);
}

}  // namespace engine::inner
