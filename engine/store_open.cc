// Opening a record store: the journal probe, the data and index files, the
// checks of the data header and of every key header, the journal check and
// roll-back, and the registration of the store. A failed open leaves no file
// open, no memory taken, nothing registered and no journal file of its own.
//
// Values read from the files are checked before the engine relies on them,
// so that a damaged file can never make it read or write outside a buffer
// or over a header:
//   - data header: record length 21..2^31-1, UsedCount >= 0,
//     0 <= FreeCount <= UsedCount, slots 0..UsedCount ending below 4 GiB
//     (10010); FreeHead -1 or in 1..UsedCount (10170);
//   - key header: page size 62 * L + 564 with L in 1..40 (10121, 10120),
//     UsedCount >= 0, 0 <= FreeCount <= UsedCount, RootPage in 0..UsedCount,
//     EntryCount >= 0 (10010); FreeHead -1 or in 1..UsedCount (10170);
//   - rows 0..RowCount of the index file ending below 4 GiB (10010).
#include <algorithm>
#include <string>

#include "engine/dos_file.h"
#include "engine/journal.h"
#include "engine/status.h"
#include "engine/store_format.h"
#include "engine/stores.h"
#include "platform/heap.h"

namespace engine::inner {

namespace {

constexpr uint8_t kJournalMarker = 0;

// Clean-up levels of OpenStoreFiles; each includes the lower ones:
//   4 - close the index file when KeyCount > 0
//   3 - free the descriptors
//   2 - close the data file
//   1 - free the RecordStore
class OpenFilesCleanup {
 public:
  explicit OpenFilesCleanup(RecordStore* store) : store_(store) {}
  OpenFilesCleanup(const OpenFilesCleanup&) = delete;
  OpenFilesCleanup& operator=(const OpenFilesCleanup&) = delete;
  ~OpenFilesCleanup() {
    if (succeeded_) return;
    KeptStatus failure;
    if (level_ >= 4 && store_->KeyCount > 0) DosClose(store_->IndexFile);
    if (level_ >= 3) FreeKeys(store_, store_->KeyCount);
    if (level_ >= 2) DosClose(store_->DataFile);
    platform::HeapDelete(store_);
  }
  void Reach(int level) { level_ = level; }
  void Succeed() { succeeded_ = true; }

 private:
  RecordStore* store_;
  int level_ = 1;
  bool succeeded_ = false;
};

// Clean-up levels of OpenStore:
//   3, 4 - ReleaseStore
//   1 and above - close the journal file if it is open
//   every level - delete the journal file if this open made it
class OpenCleanup {
 public:
  explicit OpenCleanup(DosFile* journal) : journal_(journal) {}
  OpenCleanup(const OpenCleanup&) = delete;
  OpenCleanup& operator=(const OpenCleanup&) = delete;
  ~OpenCleanup() {
    if (succeeded_) return;
    KeptStatus failure;
    DosFile journal = *journal_;  // may live in the store, which goes first
    if (level_ >= 3) ReleaseStore(&store_);
    if (level_ >= 1 && journal.handle != -1) DosClose(journal);
    if (created_) DosDelete(journal);
  }
  void Reach(int level) { level_ = level; }
  void Created() { created_ = true; }
  // From now on the journal file is the store's (its handle may change).
  void Adopt(RecordStore* store) {
    store_ = store;
    journal_ = &store->JournalFile;
  }
  void Succeed() { succeeded_ = true; }

 private:
  DosFile* journal_;
  RecordStore* store_ = nullptr;
  int level_ = 0;
  bool created_ = false;
  bool succeeded_ = false;
};

// Makes a journal file holding its marker byte, its name committed to the
// directory: a journal that a power loss could take away would protect
// nothing. (The marker needs no commit: a journal left empty or with a
// zero first byte replays as clean, and each record is flushed with the
// file's contents, journal rule 10.) A handle left open by a failed write
// is closed; the caller deletes the file.
void CreateJournal(DosFile& journal, OpenCleanup& cleanup) {
  DosCreate(journal);
  if (!EngineOk) return;
  cleanup.Created();
  DosWrite(journal, &kJournalMarker, 1);
  if (!EngineOk) {
    KeptStatus failure;
    DosClose(journal);
    return;
  }
  DosClose(journal);
  if (EngineOk) DosSyncDirectory(journal);
}

}  // namespace

// Opens the data and index files and fills a new RecordStore from their
// headers; registers it. On failure *store is not set. An unfinished store
// may carry NotClosed 1, which then counts as its own change.
void OpenStoreFiles(RecordStore** out, const std::string& dataSide,
                    const std::string& indexSide, bool readOnly, bool unfinished) {
  // The store and its data file.
  if (platform::MaxAvail() < sizeof(RecordStore)) {
    Fail(kNoMemoryOpen);
    return;
  }
  RecordStore* store = platform::HeapNew<RecordStore>();
  OpenFilesCleanup cleanup(store);
  store->DataFile = MakeDosFile(ForceExtension(dataSide, kDataExtension));
  DosOpen(store->DataFile, false, readOnly);
  if (!EngineOk) return;
  cleanup.Reach(2);

  // The data header, read before the descriptors exist.
  KeyDescriptor data;
  const uint8_t notClosed = ReadDataHeader(store, &data);
  if (!EngineOk) return;
  if (store->KeyCount > kMaxKeys) {
    Fail(kHeaderTooManyKeys);
    return;
  }
  if (const int16_t code = CheckDataHeader(data); code != 0) {
    Fail(code);
    return;
  }

  // The descriptors.
  AllocateKeys(store, store->KeyCount);
  if (!EngineOk) {
    Fail(kNoMemoryForKeys);
    return;
  }
  cleanup.Reach(3);

  // The index file.
  if (store->KeyCount > 0) {
    store->IndexFile = MakeDosFile(ForceExtension(indexSide, kIndexExtension));
    DosOpen(store->IndexFile, false, readOnly);
    if (!EngineOk) {
      if (EngineError != kTooManyFiles && EngineError != kDriveNotReady) {
        Fail(kNotClosedOrNoIndex);
      }
      return;
    }
    cleanup.Reach(4);
  }

  // Descriptor 0.
  store->RowSize = 0;
  store->RowCount = 0;
  data.HeaderDirty = false;
  data.FromFreeChain = false;
  *store->Keys[0] = data;

  // The key headers of row 0.
  for (int k = 1; k <= store->KeyCount; ++k) {
    KeyDescriptor* key = store->Keys[k];
    key->KeyBase = store->RowSize;
    ReadHeader(store, k);
    if (!EngineOk) return;
    int length = 0;
    if (const int16_t code = KeyLengthOfPageSize(key->SlotSize, &length); code != 0) {
      Fail(code);
      return;
    }
    if (const int16_t code = CheckKeyHeader(*key); code != 0) {
      Fail(code);
      return;
    }
    key->KeyLength = static_cast<uint8_t>(length);
    store->RowSize += key->SlotSize;
    store->RowCount = std::max(store->RowCount, static_cast<uint32_t>(key->UsedCount));
    key->HeaderDirty = false;
    key->FromFreeChain = false;
    key->Depth = 0;
    key->PositionValid = false;
    key->RepositionAllowed = kRepositionSetting;
  }
  if ((uint64_t{store->RowCount} + 1) * store->RowSize >= kFileLimit) {
    Fail(kNotClosedOrNoIndex);
    return;
  }

  // A store changed and not closed properly must be rebuilt.
  if (notClosed != 0 && !unfinished) {
    Fail(kNotClosedOrNoIndex);
    return;
  }

  // Registered.
  store->Modified = notClosed != 0;
  RegisterStore(store);
  if (!EngineOk) {
    Fail(kNoMemoryOpen);
    return;
  }
  cleanup.Succeed();
  *out = store;
}

void OpenStore(RecordStore** handle, std::string_view name, bool readOnly,
               bool readOnlyToo, bool journal, bool /*sharedRequest: no effect*/,
               bool unfinished) {
  ResetStatus();
  // Flags.
  if (readOnlyToo) readOnly = true;
  if (readOnly) journal = false;

  // Names.
  std::string dataSide;
  std::string indexSide;
  StoreNames(name, &dataSide, &indexSide);
  DosFile journalFile = MakeDosFile(ForceExtension(dataSide, kJournalExtension));
  OpenCleanup cleanup(&journalFile);

  // The journal probe. A journal file is made at most once, so that a
  // file that cannot be found even after it was made ends the loop.
  bool journalExisted = true;
  bool journalOpen = false;
  for (;;) {
    DosOpen(journalFile, false, readOnly);
    journalOpen = EngineOk;
    if (journalOpen) break;
    if (EngineError != kFileNotFound || !journalExisted) return;
    journalExisted = false;
    ResetStatus();
    if (!journal) break;
    CreateJournal(journalFile, cleanup);
    if (!EngineOk) return;
  }
  if (journalOpen && !journalExisted) {
    DosFileSize(journalFile);  // the write position of a journal is its end
    if (!EngineOk) {
      cleanup.Reach(1);
      return;
    }
  }
  cleanup.Reach(1);

  // The store.
  RecordStore* store = nullptr;
  OpenStoreFiles(&store, dataSide, indexSide, readOnly, unfinished);
  if (!EngineOk) return;
  cleanup.Reach(3);
  cleanup.Adopt(store);
  store->JournalFile = journalFile;

  // The journal's state; a journal made here is clean.
  JournalState state = JournalState::kClean;
  if (journalExisted) {
    state = CheckJournal(store->JournalFile, readOnly, store->KeyCount, journal);
    if (!EngineOk) return;
  }

  // Modes.
  store->ReadOnly = readOnly;
  store->JournalMode = journal;
  cleanup.Reach(4);

  // An unfinished operation is rolled back.
  if (state == JournalState::kUnfinished) {
    RollBack(store);
    if (!EngineOk) return;
  }

  // Outside journal mode the journal file goes.
  if (!journal) {
    if (store->JournalFile.handle != -1) {
      DosClose(store->JournalFile);
      if (!EngineOk) return;
    }
    if (!readOnly && journalExisted) {
      DosDelete(store->JournalFile);
      if (!EngineOk) return;
    }
  }

  // Handed out; the tag is set last.
  cleanup.Succeed();
  *handle = store;
  store->StoreTag = kOpenStoreTag;
}

}  // namespace engine::inner
