// The order of the keys of every tree and the text of a stored key: pure
// functions on key bytes, for the engine's B-tree code and for every reader
// of an index file. Keys are zero-terminated, at most 40 characters.
#pragma once

#include <cstdint>
#include <string>

#include "engine/record_store.h"

namespace engine {

// searchKey against entryKey: -1, 0 or 1. Bytewise and unsigned; a prefix
// sorts before its extensions; with duplicates, equal keys are ordered by
// their references a and b.
int CompareKeys(const uint8_t* searchKey, const uint8_t* entryKey, RecRef a, RecRef b,
                bool duplicates);
// The characters of a stored key up to its zero byte (at most 40).
std::string KeyText(const uint8_t* entryKey);

}  // namespace engine
