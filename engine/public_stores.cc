// The public forms of the store and record operations: each runs the entry
// guard, its worker (engine::inner) and the exit guard.
#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/stores.h"

namespace engine {

// Turns each public call into a guarded one: the worker runs only when the entry guard returns
// true, while the exit guard runs either way, so a refused call still ends through it. Calls
// without an open store to name pass kNoStore to both guards. Calls that return a number start it
// at zero, which is what a refused call gives back.
void CreateStore(std::string_view name, int32_t recordLength, uint16_t keyCount,
                 const KeySpec* keySpecs) {
  if (EntryGuard(kNoStore)) inner::CreateStore(name, recordLength, keyCount, keySpecs);
  ExitGuard(kNoStore);
}

void OpenStore(RecordStore** handle, std::string_view name, bool readOnly, bool readOnlyToo,
               bool journal, bool sharedRequest) {
  if (EntryGuard(kNoStore)) {
    inner::OpenStore(handle, name, readOnly, readOnlyToo, journal, sharedRequest);
  }
  ExitGuard(kNoStore);
}

// Shares its worker with CreateStore; only the trailing true sets the two apart.
void CreateUnfinishedStore(std::string_view name, int32_t recordLength, uint16_t keyCount,
                           const KeySpec* keySpecs) {
  if (EntryGuard(kNoStore)) inner::CreateStore(name, recordLength, keyCount, keySpecs, true);
  ExitGuard(kNoStore);
}

// The four mode flags are fixed to false here, so the caller can't choose them; the last argument,
// true, selects the unfinished form.
void OpenUnfinishedStore(RecordStore** handle, std::string_view name) {
  if (EntryGuard(kNoStore)) inner::OpenStore(handle, name, false, false, false, false, true);
  ExitGuard(kNoStore);
}

// The handle is read before the guard runs, so it must point to a valid variable. The exit guard
// gets kNoStore because the store is not to be used once the worker has closed it.
void CloseStore(RecordStore** handle) {
  if (EntryGuard(*handle)) inner::CloseStore(handle);
  ExitGuard(kNoStore);
}

void CloseAllStores() {
  if (EntryGuard(kNoStore)) inner::CloseAllStores();
  ExitGuard(kNoStore);
}

void FlushStore(RecordStore* store) {
  if (EntryGuard(store)) inner::FlushStore(store);
  ExitGuard(store);
}

void InsertRecord(RecordStore* store, RecRef* recRef, const void* buffer) {
  if (EntryGuard(store)) inner::InsertRecord(store, recRef, buffer);
  ExitGuard(store);
}

RecRef NextAppendedRecord(RecordStore* store) {
  RecRef number = 0;
  if (EntryGuard(store)) number = inner::NextAppendedRecord(store);
  ExitGuard(store);
  return number;
}

void AppendRecords(RecordStore* store, int32_t count, const void* records, RecRef* first) {
  if (EntryGuard(store)) inner::AppendRecords(store, count, records, first);
  ExitGuard(store);
}

void RemoveRecord(RecordStore* store, RecRef recRef) {
  if (EntryGuard(store)) inner::RemoveRecord(store, recRef);
  ExitGuard(store);
}

void ReadRecord(RecordStore* store, RecRef recRef, void* buffer, bool /*lockFlag: no effect*/) {
  if (EntryGuard(store)) inner::ReadRecord(store, recRef, buffer);
  ExitGuard(store);
}

// A zero can also mean a refused call, so the count alone does not show that the store is empty.
int32_t RecordCount(RecordStore* store) {
  int32_t count = 0;
  if (EntryGuard(store)) count = inner::RecordCount(store);
  ExitGuard(store);
  return count;
}

// Needs no worker: the length is the slot size kept in descriptor 0, the one ReadRecordBytes also
// uses to place records.
uint32_t RecordLength(RecordStore* store) {
  uint32_t length = 0;
  if (EntryGuard(store)) length = store->Keys[0]->SlotSize;
  ExitGuard(store);
  return length;
}

void ReadRecordBytes(RecordStore* store, RecRef recRef, uint32_t offset, uint32_t count,
                     void* buffer) {
  if (EntryGuard(store)) {
    // Records lie back to back from the start of the data file: with 100-byte slots, offset 8 in
    // record 3 is byte 308.
    const uint32_t at = static_cast<uint32_t>(recRef) * store->Keys[0]->SlotSize + offset;
    ReadAt(store->DataFile, at, count, buffer);
  }
  ExitGuard(store);
}

}  // namespace engine
