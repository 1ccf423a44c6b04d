// The record converters of CUSTDB and ACTDB (see converters.h).
#include "rekey/converters.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "appdb/activity_date.h"
#include "appdb/records.h"
#include "appdb/trim_blanks.h"
#include "engine/engine.h"
#include "engine/le.h"
#include "rekey/fix_logs.h"
#include "rekey/console_lines.h"
#include "appdb/record_keys.h"
#include "rekey/rekey_state.h"

namespace rekey {

using appdb::Field;

int32_t CustomerSeen = 0;
int32_t ActivitySeen = 0;
engine::RecordStore* CustomerStore = nullptr;

void state_parts::ResetConverters() {
  CustomerSeen = 0;
  ActivitySeen = 0;
  CustomerStore = nullptr;
}

namespace {

void CountRecord(int32_t* seen, std::string_view mark) {
  ++*seen;
  if (*seen % kProgressEvery == 0) WriteProgressMark(mark);
}

enum class LookUp { kFound, kNotFound, kFailed };

// An exact look-up under key 1. Only the engine's "not found" means absent
// (the status is reset then); any other failure (a read error of the index,
// a damaged tree) is a failure of the rebuild, whose status stays set: the
// record must not be logged as rejected for it, nor added unchecked.
LookUp LookUpKey1(engine::RecordStore* store, std::string_view key) {
  engine::RecRef found = 0;
  engine::LookupKey(store, 1, &found, key);
  if (engine::EngineOk) return LookUp::kFound;
  if (engine::EngineError != engine::kKeyNotFound) return LookUp::kFailed;
  engine::ResetStatus();
  return LookUp::kNotFound;
}

// The look-up in the store being rebuilt, when it has keys to look up
// (context.KeyedTarget(); none while the converters run, in its copy phase).
LookUp LookUpInRebuilt(const RebuildContext& context, std::string_view key) {
  engine::RecordStore* keyed = context.KeyedTarget();
  return keyed == nullptr ? LookUp::kNotFound : LookUpKey1(keyed, key);
}

// Note length of a record of which length bytes were read; bytes at or
// beyond length count as 0.
uint32_t NoteLength(const uint8_t* record, uint32_t length) {
  const uint32_t at = appdb::kActivityNoteLengthOffset;
  if (length >= at + 2) return engine::GetU16(record + at);
  if (length == at + 1) return record[at];
  return 0;
}

}  // namespace

bool CustomerPassesChecks(const uint8_t* record) {
  using namespace appdb;
  return TrimBlanks(Field(record, kCustomerNumberOffset, kCustomerNumberWidth)).size() ==
             kCustomerNumberWidth &&
         TrimBlanks(Field(record, kCustomerKey2Offset, kCustomerKey2Width)).size() ==
             kCustomerKey2Width &&
         TrimBlanks(Field(record, kCustomerKey4Offset, kCustomerKey4Width)).size() >= 3;
}

uint32_t RebuiltActivityLength(uint32_t storedLength, uint32_t noteLength) {
  const uint32_t claimed = appdb::kActivityHeadSize + noteLength;
  if (claimed <= storedLength) return claimed;
  return std::max(storedLength, std::min(claimed, appdb::kActivityMaxRecordSize));
}

bool ConvertCustomer(const uint8_t* oldRecord, uint8_t* newRecord, uint32_t /*oldLength*/,
                     const RebuildContext& context) {
  CountRecord(&CustomerSeen, ".");
  if (context.dataFixMode) {
    if (!CustomerPassesChecks(oldRecord)) {
      LogCustomerReject(oldRecord);
      return false;
    }
    // Not made in a rebuild's copy phase, when the store being rebuilt has
    // no keys; duplicates are caught in the key phase.
    const std::string_view number =
        Field(oldRecord, appdb::kCustomerNumberOffset, appdb::kCustomerNumberWidth);
    const LookUp duplicate = LookUpInRebuilt(context, number);
    if (duplicate == LookUp::kFailed) return false;
    if (duplicate == LookUp::kFound) {
      WriteFixLine();
      WriteFixLine("Customer " + std::string(number) + " is a duplicate record");
      WriteFixLine("Skipped......");
      LogCustomerReject(oldRecord);
      return false;
    }
  }
  std::memcpy(newRecord, oldRecord, appdb::kCustomerRecordSize);
  return true;
}

uint32_t BuildRebuiltActivity(const uint8_t* oldRecord, uint32_t stored, uint8_t* newRecord) {
  const uint32_t rebuilt = RebuiltActivityLength(stored, NoteLength(oldRecord, stored));
  const uint32_t kept = std::min(stored, rebuilt);
  std::memcpy(newRecord, oldRecord, kept);
  std::memset(newRecord + kept, 0, rebuilt - kept);
  return rebuilt;
}

bool ConvertActivity(uint8_t* oldRecord, uint8_t* newRecord, uint16_t* length,
                     const RebuildContext& context) {
  CountRecord(&ActivitySeen, "o");
  const uint32_t stored = *length;
  const uint32_t rebuilt = BuildRebuiltActivity(oldRecord, stored, newRecord);

  if (context.dataFixMode) {
    uint8_t* key = newRecord + appdb::kActivityKeyOffset;
    if (!CheckActivityDate(key)) {
      LogActivityReject(oldRecord, stored);
      return false;
    }
    // The normalised date goes back into the record as read, for the log.
    for (uint32_t at = appdb::kActivityYearOffset; at < appdb::kActivityKeyRestOffset; ++at) {
      if (at < stored) oldRecord[at] = newRecord[at];
    }
    const std::string_view customer =
        Field(newRecord, appdb::kActivityCustomerOffset, appdb::kActivityCustomerWidth);
    const LookUp known = LookUpKey1(context.customers, customer);
    if (known == LookUp::kFailed) return false;
    if (known == LookUp::kNotFound) {
      LogActivityReject(oldRecord, stored);
      return false;
    }
    // As for customers, not made in the copy phase.
    const LookUp duplicate = LookUpInRebuilt(
        context, Field(newRecord, appdb::kActivityKeyOffset, appdb::kActivityKeyWidth));
    if (duplicate == LookUp::kFailed) return false;
    if (duplicate == LookUp::kFound) {
      LogActivityReject(oldRecord, stored);
      return false;
    }
  }
  *length = static_cast<uint16_t>(rebuilt);
  return true;
}

}  // namespace rekey
