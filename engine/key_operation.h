// The working state that every key operation (insertion, deletion) shares:
// the store, the key and its descriptor, the zero-terminated search key and
// reference, and the pages imaged into the journal during the call.
#pragma once

#include <cstdint>

#include "engine/key_journal.h"
#include "engine/page_check.h"
#include "engine/record_store.h"

namespace engine {

struct KeyOperation {
  KeyOperation(RecordStore* s, int k, RecRef r, const uint8_t* searchKey)
      : store(s), keyNumber(k), kd(s->Keys[k]), key(searchKey), ref(r) {}

  RecordStore* store;
  int keyNumber;
  KeyDescriptor* kd;
  const uint8_t* key;  // 41 bytes, zero-terminated
  RecRef ref;
  ImagedPages imaged;
};

// A page of the operation's key, checked after it is fetched (nil on failure).
inline uint8_t* Fetch(KeyOperation& w, int32_t page) {
  return FetchIndexPage(w.store, page, w.keyNumber);
}

}  // namespace engine
