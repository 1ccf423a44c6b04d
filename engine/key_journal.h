// The journal gate of one key operation (insertion or deletion): the one
// way to make a page of the operation's key writable, which in journal mode
// images the page first, and the key header's image. The list of what has
// been imaged during the operation keeps each page and the key header
// imaged at most once, before their first change.
#pragma once

#include <cstdint>

#include "engine/record_store.h"

namespace engine {

struct KeyOperation;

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

// The gate: makes the buffer, which holds page pageNumber of the
// operation's key, writable before its first change (or before it is
// freed). In journal mode the page's image goes to the journal first,
// unless this operation imaged it already; the failure code when the list
// is full is the operation's overflowCode. Then the buffer counts as
// changed (dirty). Returns EngineOk.
bool MakePageWritable(KeyOperation& w, uint8_t* buffer, int32_t pageNumber);

// A new page for the operation's key (NewPage), writable: in journal mode
// the take is logged so that the journal can give a page taken from the
// free chain its chain link back. The first such log of the operation is
// the key's header image record itself (with the link); when the header is
// already imaged, a slot link record is added. The taken page's buffer then
// counts as imaged, so the journal reaches the disk before the page
// overwrites the link in the index file. *pageNumber is set as soon as the
// page is taken. Nil on a failure.
uint8_t* NewWritablePage(KeyOperation& w, int32_t* pageNumber);

// In journal mode, writes the key's header image record (the operation's
// before-image, no link) unless the header is already imaged in this
// operation. Returns EngineOk.
bool ImageKeyHeader(KeyOperation& w);

}  // namespace engine
