// The journal steps of one key operation (insertion or deletion) in journal
// mode: the list of what has been imaged during the operation, so that each
// page and the key header are imaged at most once, before their first change.
#pragma once

#include <cstdint>

#include "engine/record_store.h"

namespace engine {

// The list's stand-in for the key's header.
constexpr int32_t kHeaderEntry = -2;

// Room for three pages per level of eight levels, the pages a merge or a
// predecessor walk adds, and the header; generously sized.
constexpr int kImagedCapacity = 64;

struct ImagedPages {
  int32_t pages[kImagedCapacity] = {};
  int count = 0;

  bool Contains(int32_t page) const;
  // False when the list is full.
  bool Add(int32_t page);
};

// In journal mode, writes the page image of the buffer (which holds page
// pageNumber of the operation's key) unless that page is already imaged in
// this operation. Returns EngineOk. Outside journal mode does nothing.
// The failure code when the list is full is `overflowCode`.
bool ImagePageOnce(RecordStore* store, ImagedPages& imaged, uint8_t* buffer,
                   int32_t pageNumber, int16_t overflowCode);

// In journal mode, writes the key's header image record with the given link
// unless the header is already imaged in this operation. Returns EngineOk.
bool ImageHeaderOnce(RecordStore* store, ImagedPages& imaged, int keyNumber,
                     const uint8_t image[kHeaderImageSize], int32_t link);

// In journal mode, after a page for the key was taken (NewPage): makes sure
// the journal can give a page taken from the free chain its chain link
// back. The first such log of the operation is the key's header image
// record itself (with the link); when the header is already imaged, a slot
// link record is added. The taken page's buffer then counts as imaged, so
// the journal reaches the disk before the page overwrites the link in the
// index file. Returns EngineOk.
bool LogTakenPage(RecordStore* store, ImagedPages& imaged, int keyNumber,
                  const uint8_t image[kHeaderImageSize], uint8_t* buffer, int32_t pageNumber);

// Ends a key operation in journal mode: a failure with a code rolls the
// store back (reporting `rolledBackCode` when the roll-back worked); an
// operation that ended without a code (done, or an entry that exists or is
// missing) commits the journal with a clean status and keeps its outcome.
// Then every imaged flag is cleared. Outside journal mode does nothing.
void FinishKeyOperation(RecordStore* store, int16_t rolledBackCode);

}  // namespace engine
