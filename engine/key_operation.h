// The working state that every key operation (insertion, deletion) shares:
// the store, the key and its descriptor, the zero-terminated search key and
// reference, the key header's before-image and the pages imaged into the
// journal during the call; and the start and the end that every change of
// a key's tree shares.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/key_journal.h"
#include "engine/page_check.h"
#include "engine/record_store.h"

namespace engine {

struct KeyOperation {
  KeyOperation(RecordStore* s, int k, RecRef r, const uint8_t* searchKey, int16_t overflow)
      : store(s), keyNumber(k), kd(s->Keys[k]), key(searchKey), ref(r), overflowCode(overflow) {}

  RecordStore* store;
  int keyNumber;
  KeyDescriptor* kd;
  const uint8_t* key;  // 41 bytes, zero-terminated
  RecRef ref;
  bool done = true;  // false when the entry exists (insertion) or is missing (deletion)
  int16_t overflowCode;  // the failure when the imaged list is full
  ImagedPages imaged;
  uint8_t headerImage[kHeaderImageSize] = {};  // journal mode: the key header before the change
};

// A page of the operation's key, checked after it is fetched (nil on failure).
inline uint8_t* Fetch(KeyOperation& w, int32_t page) {
  return FetchIndexPage(w.store, page, w.keyNumber);
}

// The start of a change: the store counts as modified; in journal mode the
// key header's before-image is made, and with imageHeaderNow written to the
// journal at once (a deletion, whose freed pages change the header before
// anything else would image it); the key's search position is given up.
// False on a failure.
bool BeginKeyChange(KeyOperation& w, bool imageHeaderNow);

// The end of a change, once the tree is changed: when done, the key's
// entry count moves by countChange. In journal mode the key header is
// imaged first (when not yet), the journal flushed, and the pages and key
// headers written and the index file flushed, so that the commit that
// follows finds everything on disk. Reports failures through the status
// pair; answers done.
bool EndKeyChange(KeyOperation& w, int countChange);

// The public call of a key change: the entry guard, the key cut to 40
// characters (with lengthChecked, one longer than the key's length fails
// with 10125) and made a search key, the worker, which answers whether it
// did the change, and the exit guard. In journal mode the journal is then
// finished (journal.h: committed, or rolled back after a failure,
// reporting rolledBackCode) and every imaged flag cleared. A call that
// ended without a failure but without the change (the entry exists, or is
// missing) reports notDoneCode.
struct KeyChange {
  bool (*worker)(RecordStore* store, int keyNumber, RecRef recRef, const uint8_t* key);
  bool lengthChecked;
  int16_t rolledBackCode;
  int16_t notDoneCode;
};
void RunKeyChange(RecordStore* store, int keyNumber, RecRef recRef, std::string_view key,
                  const KeyChange& change);

}  // namespace engine
