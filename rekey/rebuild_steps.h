// The steps both rebuilds share: the names of a rebuild's files, setting the
// old data file aside, creating and opening the new store, the hand-over,
// one key of the key phase, and the ends (the close, or a failure that
// leaves the new store unfinished).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/dos_file.h"
#include "engine/record_store.h"
#include "rekey/duplicate_removals.h"
#include "rekey/rebuild_report.h"
#include "rekey/rebuild_store.h"

namespace rekey {

struct RebuildNames {
  std::string spec;      // D;I, the store as created and opened
  std::string dataFile;  // D._DA
  std::string aside;     // D._SA
  std::string report;    // D._MS
};
RebuildNames MakeRebuildNames(std::string_view storeName);

// Renames D._DA to D._SA. When that is refused and D._SA exists, an
// interrupted rebuild left it: it is used (true, status ok). Otherwise fails
// with 10410.
bool SetOldDataAside(const RebuildNames& names);

// Creates the new store already marked not closed (replacing D._DA, I._IX
// and the journal file), opens it into *target with every flag false and
// marks it unfinished (the byte committed). On failure
// false, with the failing step's status, the data file (if any) marked
// unfinished and *target nil.
bool OpenNewStore(const RebuildNames& names, int32_t recordLength, uint16_t keyCount,
                  const engine::KeySpec* keySpecs, engine::RecordStore** target);

// The failure of a rebuild after the set-aside: the new store is left
// unfinished (or, when none is open, the data file is marked so) and the
// status becomes code.
void FailUnfinished(engine::RecordStore** target, const RebuildNames& names, int16_t code);

// The end of a rebuild: CloseStore; when that fails the store is left
// unfinished and the status is the close's.
void CloseNewStore(engine::RecordStore** target, const RebuildNames& names);

// Tells the phase observer (when there is one) that phase begins.
void ObservePhase(RebuildPhase phase);

// The hand-over after the copy phase: the new store is flushed with
// NotClosed kept at 1, so that the new data file is complete on disk, and
// only then the set-aside copy aside is closed and deleted, the delete
// committed to its directory. False, with the failing step's status, on
// failure.
bool HandOver(engine::RecordStore* target, engine::DosFile& aside);

// One step of the key phase: key k of the live record r of the context's
// target, whose length bytes are in record. An empty key is left out unless
// the context adds empty keys. A key that is taken makes the record a
// duplicate, left out through removals (duplicate_removals.h). False, with
// the status set, when the rebuild must end.
bool AddRebuiltKey(const RebuildContext& context, int k, engine::RecRef r, const uint8_t* record,
                   uint32_t length, KeyBuilder keyBuilder, DuplicateRemovals& removals);

// A live record (or a head section) has 0 in its first four bytes.
bool IsLiveRecord(const uint8_t* record);

// The FreeHead of an old data file's header slot (length bytes of it), -1
// (no chain) when the slot is too short to hold one.
int32_t OldFreeHead(const uint8_t* headerSlot, uint32_t length);

// Keys are cut to 40 characters.
std::string CutKey(std::string key);

}  // namespace rekey
