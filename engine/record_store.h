// The in-memory handle of an open record store, its per-key descriptors, the
// key specification callers create a store from, and the record number type.
// Stores, descriptors and the descriptor array live in the emulated heap.
#pragma once

#include <cstdint>

#include "engine/dos_file.h"
#include "engine/store_format.h"

namespace engine {

// A record number (data file) or page number (index file), from 1; 0 = none.
using RecRef = int32_t;

constexpr int kMaxKeys = 100;
constexpr int kMaxKeyLength = 40;
constexpr int kMinRecordLength = 21;
constexpr int kMaxItems = 62;   // entries per index page
constexpr int kMinItems = 31;   // entries of every page but the root
constexpr int kMaxDepth = 8;    // levels of the search path
// The page size on disk of a key: PageSizeFor (index_page.h).

// The tag of an open store (StoreTag); cleared when it is closed.
constexpr uint32_t kOpenStoreTag = 0x53544F52;  // "ROTS"

struct KeySpec {
  uint8_t length = 0;      // 1..40
  uint8_t duplicates = 0;  // 0 unique, 1 equal keys allowed
};
// Callers pass an array of 100 specs; entry k - 1 describes key k.
using KeySpecs = KeySpec[kMaxKeys];

struct PathEntry {
  int32_t page = 0;
  int8_t slot = 0;
};

// Entry 0 describes the data file, entry k key k.
struct KeyDescriptor {
  int32_t EntryCount = 0;
  int32_t FreeHead = -1;
  int32_t FreeCount = 0;
  int32_t UsedCount = 0;
  uint32_t SlotSize = 0;
  int32_t RootPage = 0;
  bool AllowDuplicates = false;
  bool HeaderDirty = false;
  bool FromFreeChain = false;
  // Search path (key search): re-positioning, position and levels 1..8.
  bool RepositionAllowed = true;
  bool PositionValid = false;
  uint8_t KeyLength = 0;
  uint32_t KeyBase = 0;
  int8_t Depth = 0;
  PathEntry Path[kMaxDepth + 1];  // Path[1] .. Path[8]; Path[0] unused
};

struct RecordStore {
  uint32_t StoreTag = 0;
  DosFile DataFile;
  DosFile IndexFile;
  DosFile JournalFile;
  uint8_t KeyCount = 0;
  uint32_t RowSize = 0;
  uint32_t RowCount = 0;
  KeyDescriptor** Keys = nullptr;  // KeyCount + 1 entries
  bool Modified = false;
  bool ReadOnly = false;
  bool JournalMode = false;
};

// The store pointer with all bits set: operations that work on no single
// open store hand it to the call guards.
inline RecordStore* const kNoStore =
    reinterpret_cast<RecordStore*>(~static_cast<uintptr_t>(0));

// The engine setting from which every open sets RepositionAllowed.
constexpr bool kRepositionSetting = true;

}  // namespace engine
