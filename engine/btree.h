// Inner B-tree operations on one key of a store (no call guards): search,
// stepping, insertion and deletion (the key order: key_order.h). Keys are
// zero-terminated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/index_page.h"
#include "engine/key_order.h"
#include "engine/record_store.h"

namespace engine::inner {

// The order and the key text are the readers' too (key_order.h).
using engine::CompareKeys;
using engine::KeyText;

// Exact search; leaves the search path. EngineOk := found (no code set).
void LocateKey(RecordStore* store, int keyNumber, RecRef* recRef, const uint8_t* key);
// Steps to the entry after the current position; key is length-prefixed
// text in and out.
void StepKey(RecordStore* store, int keyNumber, RecRef* recRef, std::string* key);
// Insertion and deletion answer whether the entry was inserted (false: it
// exists) or deleted (false: it is missing); the status pair reports
// failures only. In journal mode the caller finishes the journal
// (RunKeyChange, key_operation.h).
bool InsertEntry(RecordStore* store, int keyNumber, RecRef recRef, const uint8_t* key);
bool DeleteEntry(RecordStore* store, int keyNumber, RecRef recRef, const uint8_t* key);

// The search within one page (binary, over items 1..count). When found, mid
// is the equal item; hi is the last item smaller than the search key
// (0..count), so the descent goes on into ChildOf(page, hi).
struct PageSearch {
  int hi = 0;
  int mid = 0;
  bool found = false;
};
PageSearch SearchPage(const uint8_t* page, const uint8_t* key, RecRef recRef,
                      bool duplicates);

// A length-prefixed key to its zero-terminated form: at most the first 40
// characters, then a zero byte (the rest of the 41 bytes zero too).
void MakeSearchKey(std::string_view key, uint8_t out[kKeyBytes]);

}  // namespace engine::inner
