// Records of any length up to 65520 bytes stored in a record store as a head
// section and a chain of continuation sections (layout: section_layout.h).
// Every section passes through the engine's public record operations, so
// each one runs the engine's call guards. All report through EngineOk /
// EngineError.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/record_store.h"

namespace varrec {

// Where the sections of a new record go, one at a time: stores the section
// (the store's section size in bytes) and returns its record number, or
// sets the status on failure.
using SectionSink = std::function<engine::RecRef(const uint8_t* section)>;

// Builds the sections of a record of length bytes from source and hands
// them to put in the order InsertChainedRecord inserts them, each linked to
// the number put returned for the one before; returns the head's number (0
// on failure, after which put gets no more sections).
engine::RecRef PutChainedRecord(engine::RecordStore* store, const uint8_t* source,
                                uint16_t length, const SectionSink& put);

// Stores the length bytes from source as a new record and returns the
// head's record number (0 on failure). The continuation sections are
// inserted (engine::InsertRecord) last chunk first and the head last; a failure part-way leaves the
// sections inserted so far in the data file, reachable from no head.
engine::RecRef InsertChainedRecord(engine::RecordStore* store, const uint8_t* source,
                                   uint16_t length);

// Reads the record whose head is r into destination and returns its length,
// at most 65520 bytes (a longer record is cut to exactly 65520); 0 on
// failure. A count larger than its section's data area, or a chain that
// comes back to a section it has already passed, fails with 10415.
// REQUIRES: destination has room for 65520 bytes.
uint16_t ReadChainedRecord(engine::RecordStore* store, engine::RecRef r,
                           uint8_t* destination);

// Frees the head r and then every continuation section, in chain order. A
// chain that comes back to a section already freed stops with 10415.
void RemoveChainedRecord(engine::RecordStore* store, engine::RecRef r);

}  // namespace varrec
