// The journal file of a store ("_DI"): its records, appending header images,
// flush and commit, the check made when a store is opened, and the rules by
// which the journal keeps its promise. The roll-back is in journal_replay.cc.
//
// The promise: a store in journal mode is, after any failure or
// interruption and the next open, exactly as it was before the interrupted
// operation or exactly as after it, never in between.
//
// Journal file:
//   offset  width  content
//        0      1  marker byte (its value is not significant; 0 is written)
//        1    ...  image records, in the order they were appended
// A journal of exactly 1 byte is clean.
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
// Page image record, n * (L + 9) + 14 bytes (n = item count 1..62, L = the
// key's length); built in the page buffer by WritePageImage (page_pool.cc):
//   offset           width        field
//        0               2        item count n, which is the record's tag
//        2               2        key number
//        4               2        high 16 bits of the leftmost child (unused)
//        6     n * (L + 9)        the items, packed as on disk
//   6 + n * (L + 9)      4        page number
//  10 + n * (L + 9)      4        leftmost child
//
// End record: the 16-bit tag 2000. Never written here; a replay stops at it.
//
// Durability rules (cited in the code as "journal rule N"):
//  1. Image first. Before an operation first changes a header or an index
//     page, its before-image goes to the journal; each header and page is
//     imaged at most once per operation, so the image replayed last for a
//     place is its state before the operation. Key operations make a page
//     writable only through the journal gate (MakePageWritable,
//     key_journal.h), which writes the image first.
//  2. Journal before files. The journal is flushed to disk before any
//     imaged place is overwritten in the data or index file: before the
//     record and header writes of InsertRecord and RemoveRecord, before a
//     key operation writes its pages and header, before WritePageBack
//     writes an imaged page and before FreePage writes a chain link into an
//     imaged page.
//  3. Links of taken slots. A slot taken from a free chain has the link it
//     held logged (the link field of its header's image record) before the
//     slot is overwritten. When the header was already imaged in the same
//     operation (a second page taken by one insertion), the slot and its
//     link are logged with WriteSlotLinkImage, and the page's buffer counts
//     as imaged for rule 2.
//  4. Released record slots. A deleted record's first 4 bytes are logged
//     with WriteSlotLinkImage before the release overwrites them with the
//     chain link, so that a rolled-back delete gives the record back as it
//     was.
//  5. Append only. Records are only appended: the write position of an
//     open journal is its end (after the open and after every flush). A
//     failed append is cut back (WriteSlotLinkImage) or followed at once by
//     the roll-back, which empties the journal; nothing is ever appended
//     behind a broken record.
//  6. Changes before commit. An operation's changes are written and the
//     data and index files flushed to disk before the journal is committed
//     (cut to its marker byte).
//  7. A record cut short is ignored. A record cut short at the end of the
//     file is the one being appended when the operation stopped; by rules 2
//     and 5 nothing it protects has been changed on disk yet.
//  8. Replay is repeatable. Each record writes fixed bytes to fixed places,
//     so a roll-back that is interrupted is run again at the next open with
//     the same result; the journal is cut only after every image has been
//     written back and the data and index files are on disk.
//  9. Damaged journals are refused. A record naming a descriptor, page or
//     slot the store does not have, or a header of another layout, stops
//     the replay with 10180 before anything is written from it.
// 10. One record in flight. Each record (a slot-link pair counts as one
//     write) is flushed as soon as it is appended. On this host a power
//     loss may keep any part of what was written since the last flush, in
//     any order; with two records in flight, a later one could survive
//     behind one torn, whose missing bytes would then read as zeros and be
//     replayed as a whole record over a place that was never changed. With
//     one, a torn record is always the last and is cut short (rule 7).
#include "engine/journal.h"

#include <algorithm>

#include "engine/dos_file.h"
#include "engine/le.h"
#include "engine/status.h"
#include "engine/stores.h"

namespace engine {

namespace {

constexpr uint32_t kCleanSize = 1;
constexpr uint32_t kTagOffset = 1;

void BuildHeaderRecord(uint8_t* record, int key, const uint8_t image[kHeaderImageSize],
                       int32_t link) {
  PutU16(record, kHeaderImageTag);
  PutU16(record + kHeaderRecordDescriptorAt, static_cast<uint16_t>(key));
  std::copy(image, image + kHeaderImageSize, record + kHeaderRecordImageAt);
  PutI32(record + kHeaderRecordLinkAt, link);
}

}  // namespace

void WriteHeaderImage(RecordStore* store, int key, const uint8_t image[kHeaderImageSize],
                      int32_t link) {
  uint8_t record[kHeaderImageRecordSize];
  BuildHeaderRecord(record, key, image, link);
  DosWrite(store->JournalFile, record, kHeaderImageRecordSize);
  if (EngineOk) FlushJournal(store);  // journal rule 10
}

// The first record names the slot through its image's FreeHead: the header
// as it is with the slot on top of the free chain (FreeHead = slot, one more
// on the chain). Its replay writes the link into the slot and installs that
// image for a moment; the second record, the before-image, then installs
// the header as it was before the operation (journal rule 1). Both go in
// one write: on their own, the first would leave the header in between.
void WriteSlotLinkImage(RecordStore* store, int key, int32_t slot, int32_t link,
                        const uint8_t before[kHeaderImageSize]) {
  uint8_t slotImage[kHeaderImageSize];
  inner::MakeHeaderImage(store, key, slotImage);
  PutI32(slotImage + kImageFreeHeadAt, slot);
  PutI32(slotImage + kImageFreeCountAt, store->Keys[key]->FreeCount + 1);

  uint8_t records[2 * kHeaderImageRecordSize];
  BuildHeaderRecord(records, key, slotImage, link);
  BuildHeaderRecord(records + kHeaderImageRecordSize, key, before, kNoLink);

  const uint32_t end = DosFileSize(store->JournalFile);
  if (!EngineOk) return;
  if (DosWrite(store->JournalFile, records, sizeof records)) {
    FlushJournal(store);  // journal rule 10
    return;
  }
  // Journal rule 5: a pair written in part must not stay, or its first
  // record would be replayed alone.
  KeptStatus failure;
  WriteAt(store->JournalFile, end, 0, nullptr);
}

void FlushJournal(RecordStore* store) {
  const bool flushed = DosFlush(store->JournalFile);
  if (!EngineOk || flushed) return;
  // The file was closed and opened again: back to its end (journal rule 5).
  DosFileSize(store->JournalFile);
}

void CommitJournal(RecordStore* store) {
  WriteAt(store->JournalFile, kCleanSize, 0, nullptr);  // cuts the file to 1 byte
  if (!EngineOk) return;
  FlushJournal(store);
}

void FinishJournal(RecordStore* store, int16_t rolledBackCode) {
  if (EngineOk) {
    CommitJournal(store);
    return;
  }
  RollBack(store);
  if (EngineOk) Fail(rolledBackCode);
}

JournalState CheckJournal(DosFile& journal, bool readOnly, int keyCount, bool journalMode) {
  // DosFileSize also puts the write position at the end (journal rule 5).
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
      uint8_t tag[kRecordTagSize];
      ReadAt(journal, kTagOffset, kRecordTagSize, tag);
      if (!EngineOk) return JournalState::kUnfinished;
      if (GetU16(tag) == kEndTag) state = JournalState::kClean;
      if (state == JournalState::kClean && journalMode) {
        // Records appended behind the end record would never be replayed
        // (journal rule 5): the journal starts again from its marker byte.
        // Outside journal mode the file is deleted as it is.
        WriteAt(journal, kCleanSize, 0, nullptr);
      } else {
        DosSeek(journal, size);  // the write position stays at the end
      }
      if (!EngineOk) return JournalState::kUnfinished;
    }
  }
  if (readOnly && size != kCleanSize) Fail(kReadOnlyJournal);
  return state;
}

}  // namespace engine
