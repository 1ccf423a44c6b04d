// The record converters of the two rebuilds (the date check of the
// activity converter is appdb/activity_date.h). In every run a converter
// prints a progress mark every hundred records and builds the new record; with DataFixMode on it also
// checks the record, and a record that fails a check is appended to its fix
// log (fix_logs.h), counted and left out.
//
// The length of a rebuilt activity record, from the stored length L (bytes
// read from the old file) and the note length N at offset 90 (bytes of the
// record at or beyond L count as 0):
//   92 + N <= L   92 + N bytes (the note length decides; the rest is dropped)
//   92 + N >  L   every byte read is kept, and the record is lengthened with
//                 zero bytes up to 92 + N, but never beyond the 9692-byte
//                 activity record area: max(L, min(92 + N, 9692)) bytes.
// So a note length never makes the converter read past what was read, and
// the new record never exceeds max(L, 9692) bytes.
#pragma once

#include <cstdint>

#include "appdb/activity_date.h"
#include "engine/record_store.h"
#include "rekey/rebuild_context.h"

namespace rekey {

// Records handed to the customer / activity converter so far.
extern int32_t CustomerSeen;
extern int32_t ActivitySeen;
// Every record converted prints one mark per this many records.
constexpr int32_t kProgressEvery = 100;

// The customer database, open for the activity converter's look-ups during
// the activity step (FixActivities opens and closes it; nil otherwise).
extern engine::RecordStore* CustomerStore;

// A converter answers false for a record it leaves out (EngineOk true) and
// for a look-up that failed otherwise than by not finding its key (EngineOk
// false, EngineError the look-up's code): the rebuild then fails with it.
// It checks records when the context's data-fix mode is on, looks customer
// numbers up in its customer store, and looks a record's unique key up in
// the store being rebuilt when that has keys (rebuild_context.h). The
// context comes last, so that a call outside a rebuild can leave it out.
//
// The RecordConverter of CUSTDB. REQUIRES: both records hold 297 bytes.
bool ConvertCustomer(const uint8_t* oldRecord, uint8_t* newRecord, uint32_t oldLength,
                     const RebuildContext& context = NoRebuild());

// The ChainedRecordConverter of ACTDB. REQUIRES: oldRecord holds *length
// bytes, newRecord has room for max(*length, 9692) bytes.
bool ConvertActivity(uint8_t* oldRecord, uint8_t* newRecord, uint16_t* length,
                     const RebuildContext& context = NoRebuild());

// The rule above.
uint32_t RebuiltActivityLength(uint32_t storedLength, uint32_t noteLength);
// The rebuilt record (the rule above) of the stored bytes of oldRecord in
// newRecord, without the data checks; answers its length. REQUIRES: as
// ConvertActivity's.
uint32_t BuildRebuiltActivity(const uint8_t* oldRecord, uint32_t stored, uint8_t* newRecord);

// The data-fix checks of a customer record that ConvertCustomer makes, in
// their order: the customer number (6 characters at offset 4) and key 2's
// field (10 at offset 10) without blanks at either end, the name (32 at
// offset 51) at least 3 characters without them. True when it passes.
bool CustomerPassesChecks(const uint8_t* record);

// The date check of the activity converter (appdb/activity_date.h).
using appdb::CheckActivityDate;

}  // namespace rekey
