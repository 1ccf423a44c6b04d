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
#include "platform/console.h"
#include "rekey/fix_logs.h"
#include "rekey/fix_settings.h"
#include "appdb/record_keys.h"
#include "rekey/rebuild_chained.h"
#include "rekey/rebuild_store.h"

namespace rekey {

using appdb::Field;

namespace {

void CountRecord(int32_t* seen, std::string_view mark) {
  ++*seen;
  if (*seen % kProgressEvery == 0) {
    platform::Write(mark);
    ProgressLineOpen = true;
  }
}

// An exact look-up under key 1; any failure counts as not found.
bool KeyFound(engine::RecordStore* store, std::string_view key) {
  engine::RecRef found = 0;
  engine::LookupKey(store, 1, &found, key);
  return engine::EngineOk;
}

// The data-fix checks of a customer record, in their order.
bool CustomerFieldsValid(const uint8_t* record) {
  using namespace appdb;
  return TrimBlanks(Field(record, kCustomerNumberOffset, kCustomerNumberWidth)).size() ==
             kCustomerNumberWidth &&
         TrimBlanks(Field(record, kCustomerKey2Offset, kCustomerKey2Width)).size() ==
             kCustomerKey2Width &&
         TrimBlanks(Field(record, kCustomerKey4Offset, kCustomerKey4Width)).size() >= 3;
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

uint32_t RebuiltActivityLength(uint32_t storedLength, uint32_t noteLength) {
  const uint32_t claimed = appdb::kActivityHeadSize + noteLength;
  if (claimed <= storedLength) return claimed;
  return std::max(storedLength, std::min(claimed, appdb::kActivityMaxRecordSize));
}

bool ConvertCustomer(const uint8_t* oldRecord, uint8_t* newRecord, uint32_t /*oldLength*/) {
  CountRecord(&CustomerSeen, ".");
  if (DataFixMode) {
    if (!CustomerFieldsValid(oldRecord)) {
      LogCustomerReject(oldRecord);
      return false;
    }
    // The store being rebuilt has no keys during the copy phase, so this
    // finds nothing; duplicates are caught in the key phase.
    const std::string_view number =
        Field(oldRecord, appdb::kCustomerNumberOffset, appdb::kCustomerNumberWidth);
    if (KeyFound(RebuildTarget, number)) {
      ProgressLineOpen = false;
      platform::WriteLine();
      platform::WriteLine("Customer " + std::string(number) + " is a duplicate record");
      platform::WriteLine("Skipped......");
      LogCustomerReject(oldRecord);
      return false;
    }
  }
  std::memcpy(newRecord, oldRecord, appdb::kCustomerRecordSize);
  return true;
}

bool ConvertActivity(uint8_t* oldRecord, uint8_t* newRecord, uint16_t* length) {
  CountRecord(&ActivitySeen, "o");
  const uint32_t stored = *length;
  const uint32_t rebuilt = RebuiltActivityLength(stored, NoteLength(oldRecord, stored));
  const uint32_t kept = std::min(stored, rebuilt);
  std::memcpy(newRecord, oldRecord, kept);
  std::memset(newRecord + kept, 0, rebuilt - kept);

  if (DataFixMode) {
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
    if (!KeyFound(CustomerStore, customer)) {
      LogActivityReject(oldRecord, stored);
      return false;
    }
    // As for customers, this finds nothing during the copy phase.
    if (KeyFound(ChainedRebuildTarget,
                 Field(newRecord, appdb::kActivityKeyOffset, appdb::kActivityKeyWidth))) {
      LogActivityReject(oldRecord, stored);
      return false;
    }
  }
  *length = static_cast<uint16_t>(rebuilt);
  return true;
}

}  // namespace rekey
