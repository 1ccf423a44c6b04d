// The rebuild of a store of fixed-length records from its data file alone:
// the old data file is set aside as D._SA, fresh data and index files are
// created, every slot of D._SA goes through a record converter into the new
// data file, D._SA is deleted, and every key is built anew from the live
// records. A record whose unique key is taken is dumped into the report D._MS
// and removed again.
//
// Files of one rebuild (D the data-side name, I the index-side name):
//   D._DA  the data file: the damaged one before, the new one afterwards
//   I._IX  the index file, replaced by a new one
//   D._SA  the set-aside old data file, from the start until every slot is
//          copied
//   D._MS  the rebuild report (rebuild_report.h)
//
// States, and what the next run does from each:
//   before the set-aside    D._DA old, I._IX old           rebuilds normally
//   during the copy phase   D._SA old, D._DA partly copied  the rename is
//                           refused, D._SA is used, the copy starts over
//   after the hand-over     D._SA gone, D._DA complete,     D._DA is set
//                           I._IX partly built              aside and rebuilt
//   after the end           D._DA and I._IX new             rebuilds again
//
// Invariant 1: from the first header of the new D._DA (it is created marked
// not closed) until its final close succeeds, byte 20 (NotClosed) is 1 on
// disk, so that
// neither the application nor the activity step opens a partly built store
// (both refuse it with 10010). A failure releases the store without the
// closing writes and sets the byte again (engine::ReleaseStoreNotClosed).
// Invariant 2: the dump of a duplicate is written through and committed to
// D._MS before its record is removed from the new data file (one commit for
// a batch of duplicates, duplicate_removals.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/record_store.h"
#include "rekey/rebuild_context.h"

namespace rekey {

// Given the record in the new-record buffer and a key number from 1 to the
// key count, returns its key (the rebuild cuts it to 40 characters).
using KeyBuilder = std::string (*)(const uint8_t* record, int keyNumber);

// Given the old slot as read, the new-record buffer to fill, the old record
// length and the rebuild's context (rebuild_context.h): true when the
// new-record buffer holds a record to add; false to leave the slot out, or,
// with EngineOk false, when the converter failed (the rebuild then fails
// with its EngineError).
using RecordConverter = bool (*)(const uint8_t* oldRecord, uint8_t* newRecord,
                                 uint32_t oldLength, const RebuildContext& context);
// The same for a converter that consults nothing of the rebuild.
using PlainRecordConverter = bool (*)(const uint8_t* oldRecord, uint8_t* newRecord,
                                      uint32_t oldLength);

// Rebuilds store name ("D" or "D;I") with records of recordLength bytes from
// slots of oldRecordLength bytes. Reports through EngineOk / EngineError; on
// return the new store is closed (or, after a failure, released unfinished).
void RebuildStore(std::string_view storeName, int32_t recordLength, uint16_t keyCount,
                  const engine::KeySpec* keySpecs, int32_t oldRecordLength,
                  KeyBuilder keyBuilder, RecordConverter converter);
void RebuildStore(std::string_view storeName, int32_t recordLength, uint16_t keyCount,
                  const engine::KeySpec* keySpecs, int32_t oldRecordLength,
                  KeyBuilder keyBuilder, PlainRecordConverter converter);

// The new store of the running RebuildStore (nil outside one), for the
// steps that stop the program in the middle of a rebuild and leave it
// unfinished (unfinished_store.h). The converters and the key phase are
// handed it in their context.
extern engine::RecordStore* RebuildTarget;

// The phases of a rebuild (rebuild_context.h), reported to an observer
// (benchmarks); nil = none.
extern void (*RebuildPhaseObserver)(RebuildPhase phase);

// Slot and section lengths of 65536 bytes or more are refused (10412).
constexpr int32_t kLongestRebuildRecord = 65535;

}  // namespace rekey
