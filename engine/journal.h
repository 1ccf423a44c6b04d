// The journal of a store opened in journal mode: before-images of headers
// and pages, commit, the check made at open and the roll-back.
#pragma once

#include <cstdint>

#include "engine/record_store.h"

namespace engine {

constexpr int32_t kNoLink = -2;
constexpr uint16_t kHeaderImageTag = 1000;
constexpr uint16_t kEndTag = 2000;
// Fields of the header image record (layout: journal.cc): the tag, the
// descriptor number, the header image and the link; every record starts
// with a 16-bit tag.
constexpr uint32_t kRecordTagSize = 2;
constexpr uint32_t kHeaderRecordDescriptorAt = 2;
constexpr uint32_t kHeaderRecordImageAt = 4;
constexpr uint32_t kHeaderRecordLinkAt = kHeaderRecordImageAt + kHeaderImageSize;
constexpr uint32_t kHeaderImageRecordSize = kHeaderRecordLinkAt + 4;
static_assert(kHeaderImageRecordSize == 34);
constexpr uint16_t kMaxPageImageTag = kMaxItems;  // page image tags are 1..62
// Fields of the page image record (layout: journal.cc): the key number, the
// high half of the leftmost child, the packed items, and after them the
// trailer of page number and leftmost child.
constexpr uint32_t kPageImageKeyAt = 2;
constexpr uint32_t kPageImageHighChildAt = 4;
constexpr uint32_t kPageImageItemsAt = 6;
constexpr uint32_t kTrailerPageNumberAt = 0;
constexpr uint32_t kTrailerLeftChildAt = 4;
constexpr uint32_t kPageImageTrailerSize = 8;

enum class JournalState { kClean, kUnfinished };

void WriteHeaderImage(RecordStore* store, int key, const uint8_t image[kHeaderImageSize], int32_t link);
// Appends, in one write, a header image record that restores the first 4
// bytes of `slot` of descriptor `key` to `link`, followed by the
// operation's before-image `before` of that header (link -2), so that the
// before-image is the last one replayed. On a failed write the journal is
// cut back to its length before it. Used for a slot whose first 4 bytes an
// operation overwrites when its header was already imaged (a second page
// taken from a free chain) or when the before-image cannot name it (the
// slot of a deleted record).
void WriteSlotLinkImage(RecordStore* store, int key, int32_t slot, int32_t link,
                        const uint8_t before[kHeaderImageSize]);
void FlushJournal(RecordStore* store);
void CommitJournal(RecordStore* store);
// Ends an operation in journal mode: commits the journal when the operation
// succeeded (EngineOk); after a failure rolls the store back, reporting
// rolledBackCode when the roll-back worked (and its own failure when not).
void FinishJournal(RecordStore* store, int16_t rolledBackCode);
// journal: the just opened journal file. Sets the status on failure. Only
// in journal mode is a clean end-record journal cut to its marker byte;
// any other open writes nothing here.
JournalState CheckJournal(DosFile& journal, bool readOnly, int keyCount, bool journalMode);

// Roll-back (journal_replay.cc).
enum class ReplayEnd {
  kEndRecord,   // an end record was met; the status is good
  kEndOfFile,   // a read came up short (10070): the journal has ended
  kFailed,      // any other failure; the status holds it
};
// Writes every image of the journal back over its place, in the order the
// records were appended.
ReplayEnd ReplayJournal(RecordStore* store);
// Replays the journal and commits it; 10430 on a read-only store, 10180 when
// the journal cannot be replayed.
void RollBack(RecordStore* store);

}  // namespace engine
