// The journal file of a store ("_DI"): the header image records, flush and
// commit, and the check made when a store is opened.
//
// Journal file:
//   offset  width  content
//        0      1  marker byte (its value is not significant)
//        1    ...  image records, in the order they were appended
// A journal of exactly 1 byte is clean. The write position of an open
// journal file is always its end.
//
// Header image record, 34 bytes:
//   offset  width  field
//        0      2  tag 1000
//        2      2  descriptor number: 0 data file, k key k
//        4     26  header image before the change (MakeHeaderImage)
//       30      4  link: -2 when no slot needs restoring, otherwise the value
//                  to put back into the first 4 bytes of the slot named by
//                  the image's FreeHead
//
// The roll-back here is the first, partial form: a clean journal is
// committed; a journal holding records is refused with 10180.
#include "engine/journal.h"

#include "engine/dos_file.h"
#include "engine/le.h"
#include "engine/status.h"

namespace engine {

namespace {

constexpr uint32_t kCleanSize = 1;
constexpr uint32_t kTagOffset = 1;

}  // namespace

void WriteHeaderImage(RecordStore* store, int key, const uint8_t image[26], int32_t link) {
  uint8_t record[kHeaderImageRecordSize];
  PutU16(record + 0, kHeaderImageTag);
  PutU16(record + 2, static_cast<uint16_t>(key));
  for (int i = 0; i < kHeaderImageSize; ++i) record[4 + i] = image[i];
  PutI32(record + 30, link);
  DosWrite(store->JournalFile, record, kHeaderImageRecordSize);
}

void FlushJournal(RecordStore* store) {
  const bool flushed = DosFlush(store->JournalFile);
  if (!EngineOk || flushed) return;
  // The file was closed and opened again: back to its end.
  DosFileSize(store->JournalFile);
}

void CommitJournal(RecordStore* store) {
  WriteAt(store->JournalFile, kCleanSize, 0, nullptr);  // cuts the file to 1 byte
  if (!EngineOk) return;
  FlushJournal(store);
}

JournalState CheckJournal(DosFile& journal, bool readOnly, int keyCount) {
  const uint32_t size = DosFileSize(journal);
  if (!EngineOk) return JournalState::kUnfinished;
  JournalState state = JournalState::kUnfinished;
  if (size == kCleanSize) {
    state = JournalState::kClean;
  } else {
    // A journal of B + 3 bytes whose first tag is an end record is clean as
    // well, with B = (KeyCount + 1) div 8 + 1.
    const uint32_t mapBytes = static_cast<uint32_t>((keyCount + 1) / 8 + 1);
    if (size == mapBytes + 3) {
      uint8_t tag[2];
      ReadAt(journal, kTagOffset, 2, tag);
      if (!EngineOk) return JournalState::kUnfinished;
      if (GetU16(tag) == kEndTag) state = JournalState::kClean;
      DosSeek(journal, size);  // the write position stays at the end
      if (!EngineOk) return JournalState::kUnfinished;
    }
  }
  if (readOnly && size != kCleanSize) Fail(kReadOnlyJournal);
  return state;
}

void RollBack(RecordStore* store) {
  if (store->ReadOnly) {
    Fail(kRollBackReadOnly);
    return;
  }
  ResetStatus();
  const uint32_t size = DosFileSize(store->JournalFile);
  if (!EngineOk) return;
  if (size != kCleanSize) {
    Fail(kJournalReplay);
    return;
  }
  CommitJournal(store);
}

}  // namespace engine
