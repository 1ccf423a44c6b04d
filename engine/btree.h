// Inner B-tree operations on one key of a store (no call guards): key order,
// search, stepping, insertion and deletion. Keys are zero-terminated.
#pragma once

#include <cstdint>
#include <string>

#include "engine/record_store.h"

namespace engine::inner {

int CompareKeys(const uint8_t* searchKey, const uint8_t* entryKey, RecRef a, RecRef b,
                bool duplicates);
// Exact search; leaves the search path. EngineOk := found (no code set).
void LocateKey(RecordStore* store, int keyNumber, RecRef* recRef, const uint8_t* key);
// Steps to the entry after the current position; key is length-prefixed
// text in and out.
void StepKey(RecordStore* store, int keyNumber, RecRef* recRef, std::string* key);
void InsertEntry(RecordStore* store, int keyNumber, RecRef recRef, const uint8_t* key);
void DeleteEntry(RecordStore* store, int keyNumber, RecRef recRef, const uint8_t* key);

}  // namespace engine::inner
