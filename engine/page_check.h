// The check made on every index page the B-tree code fetches: a page read
// from a damaged index file must never make the engine read or write outside
// its buffer. Such a page is refused as an unusable index (10010): the store
// has to be rebuilt, as after an unfinished run.
#pragma once

#include <cstdint>

#include "engine/record_store.h"
#include "engine/status.h"

namespace engine {

constexpr int16_t kDamagedIndex = kNotClosedOrNoIndex;

// True when the page (in-memory form) holds at most 62 items and each of
// them has its key's zero byte within the key's first keyLength + 1 bytes.
bool PageIsSound(const uint8_t* page, int keyLength);

// GetPage for the B-tree code: page numbers outside 1..UsedCount of the key
// and unsound pages fail with kDamagedIndex. Nil when the status is failed.
// A page is checked at its first fetch after it came into its buffer (read
// from the file, or new); the B-tree code's own changes keep it sound.
uint8_t* FetchIndexPage(RecordStore* store, int32_t pageNumber, int keyNumber);

}  // namespace engine
