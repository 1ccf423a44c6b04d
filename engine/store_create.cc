// Creating a record store: the data file with its header slot and, when the
// store has keys, the index file with the key headers of row 0. The store is
// not left open. Every failure deletes the files the create made.
#include <string>

#include "engine/dos_file.h"
#include "engine/status.h"
#include "engine/store_format.h"
#include "engine/stores.h"
#include "platform/heap.h"

namespace engine::inner {

namespace {

// Clean-up levels of CreateStore; each includes the lower ones:
//   3 - close and delete the index file
//   2 - close and delete the data file
//   1 - free the descriptors and the RecordStore
// On a failure the status ends as the failing step set it; errors of the
// clean-up steps are discarded. On success only the memory is given back.
class CreateCleanup {
 public:
  CreateCleanup(RecordStore* store, int keyCount) : store_(store), keyCount_(keyCount) {}
  CreateCleanup(const CreateCleanup&) = delete;
  CreateCleanup& operator=(const CreateCleanup&) = delete;
  ~CreateCleanup() {
    if (!succeeded_) {
      KeptStatus failure;
      if (level_ >= 3) CloseAndDelete(store_->IndexFile);
      if (level_ >= 2) CloseAndDelete(store_->DataFile);
    }
    FreeKeys(store_, keyCount_);  // touches no status
    platform::HeapDelete(store_);
    if (succeeded_) ResetStatus();
  }
  void Reach(int level) { level_ = level; }
  void Succeed() { succeeded_ = true; }

 private:
  static void CloseAndDelete(DosFile& file) {
    if (file.handle != -1) DosClose(file);
    DosDelete(file);
  }
  RecordStore* store_;
  int keyCount_;
  int level_ = 1;
  bool succeeded_ = false;
};

}  // namespace

void StoreNames(std::string_view spec, std::string* dataSide, std::string* indexSide) {
  std::string rest;
  std::string ignored;
  SplitNames(spec, dataSide, &rest);
  SplitNames(rest, indexSide, &ignored);
}

void DeleteStoreFiles(std::string_view spec) {
  std::string dataSide;
  std::string indexSide;
  StoreNames(spec, &dataSide, &indexSide);
  DosFile index = MakeDosFile(ForceExtension(indexSide, kIndexExtension));
  DosFile journal = MakeDosFile(ForceExtension(dataSide, kJournalExtension));
  DosFile data = MakeDosFile(ForceExtension(dataSide, kDataExtension));
  DosDelete(index);
  ResetStatus();
  // An old journal file left beside the new store would be replayed into
  // it at its next open: only "not found" lets the create go on.
  DosDelete(journal);
  if (!EngineOk && EngineError != kFileNotFound) return;
  ResetStatus();
  DosDelete(data);
  ResetStatus();
}

void CreateStore(std::string_view name, int32_t recordLength, int keyCount,
                 const KeySpec* keySpecs, bool unfinished) {
  // All three tests run; the last failing one sets the code.
  int16_t code = 0;
  if (recordLength < kMinRecordLength) code = kRecordTooShort;
  if (keyCount < 0 || keyCount > kMaxKeys) code = kTooManyKeys;
  if (platform::MaxAvail() < sizeof(RecordStore)) code = kNoMemoryCreate;
  if (code != 0) {
    Fail(code);
    return;
  }

  // Old files of the same name go, the journal file among them.
  DeleteStoreFiles(name);
  if (!EngineOk) return;

  // The store and its descriptors.
  ResetStatus();
  RecordStore* store = platform::HeapNew<RecordStore>();
  if (store == nullptr) {
    Fail(kNoMemoryCreate);
    return;
  }
  AllocateKeys(store, keyCount);
  if (!EngineOk) {
    platform::HeapDelete(store);
    Fail(kNoMemoryForKeys);
    return;
  }
  CreateCleanup cleanup(store, keyCount);

  // The data file.
  std::string dataSide;
  std::string indexSide;
  StoreNames(name, &dataSide, &indexSide);
  store->DataFile = MakeDosFile(ForceExtension(dataSide, kDataExtension));
  store->IndexFile = MakeDosFile(ForceExtension(indexSide, kIndexExtension));
  DosCreate(store->DataFile);
  if (!EngineOk) return;
  cleanup.Reach(2);

  // Descriptor 0 of an empty store.
  KeyDescriptor* d = store->Keys[0];
  d->FreeHead = -1;
  d->FreeCount = 0;
  d->UsedCount = 0;
  d->SlotSize = static_cast<uint32_t>(recordLength);
  d->HeaderDirty = true;
  store->KeyCount = static_cast<uint8_t>(keyCount);

  // The header slot, its header, and the data file closed.
  ZeroFill(store->DataFile, 0, d->SlotSize);
  if (!EngineOk) return;
  WriteHeader(store, 0, unfinished ? 1 : 0);
  if (!EngineOk) return;
  DosClose(store->DataFile);
  if (!EngineOk) return;

  // A store without keys has no index file.
  if (keyCount == 0) {
    cleanup.Succeed();
    return;
  }

  // The index file.
  DosCreate(store->IndexFile);
  if (!EngineOk) return;
  cleanup.Reach(3);
  store->RowSize = 0;
  store->RowCount = 0;

  // The key descriptors; keySpecs[k - 1] describes key k.
  for (int k = 1; k <= keyCount; ++k) {
    KeyDescriptor* key = store->Keys[k];
    const int length = keySpecs[k - 1].length;
    if (length < 1 || length > kMaxKeyLength) {
      Fail(kBadKeyLength);
      return;
    }
    key->KeyLength = static_cast<uint8_t>(length);
    key->SlotSize = PageSizeFor(length);
    key->KeyBase = store->RowSize;
    store->RowSize += key->SlotSize;
    key->EntryCount = 0;
    key->FreeHead = -1;
    key->FreeCount = 0;
    key->UsedCount = 0;
    key->RootPage = 0;
    key->AllowDuplicates = keySpecs[k - 1].duplicates != 0;
    key->HeaderDirty = true;
  }

  // Row 0 with every key header, and the index file closed.
  ZeroFill(store->IndexFile, 0, store->RowSize);
  if (!EngineOk) return;
  FlushStoreIndex(store, false);
  if (!EngineOk) return;
  DosClose(store->IndexFile);
  if (!EngineOk) return;
  cleanup.Succeed();
}

}  // namespace engine::inner
