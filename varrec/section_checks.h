// Checks shared by the chained-record operations before they touch the
// section buffer or a store: the section length must fit the layer's buffer
// and the engine's shortest record, and the store must pass the engine's
// call guards before its record length is read.
#pragma once

#include <cstdint>

#include "engine/record_store.h"

namespace varrec {

// True when sections of s bytes fit the section buffer; otherwise fails
// with 10415 (a section the layer cannot hold) and returns false.
bool SectionFitsBuffer(uint32_t s);

// Runs the engine's call guards on store (through SharedModeQuery, which
// answers false in this system) and returns its record length, the section
// length S; 0 with the guard's status (10445, 10455, ...) when the store is
// not a valid open store, or with 10415 when its record length is shorter
// than a section can be.
uint32_t StoreSectionSize(engine::RecordStore* store);

}  // namespace varrec
