// The two stores as the schema makes them (store_schema.h).
#include "storecheck/store_schema.h"

#include <algorithm>

#include "appdb/record_keys.h"
#include "appdb/records.h"
#include "appdb/schema.h"

namespace storecheck {

// Each function builds a fresh StoreSchema from the constants and key functions of appdb and
// returns it by value; nothing is shared between calls. Members left alone keep the header's
// defaults, and these carry meaning: the customer schema stays unchained with fixedLength 0, so
// its records count as keeping no length of their own.
StoreSchema CustomerSchema() {
  StoreSchema s;
  s.name = std::string(appdb::kCustomerStoreName);
  s.recordLength = appdb::kCustomerRecordLength;
  s.keyCount = appdb::FillCustomerKeys(s.keys);
  s.buildKey = appdb::BuildCustomerKey;
  s.report = appdb::CustomerReportShape();
  // The furthest end of any key field, not the sum of the widths: fields at 0 of width 8 and at 20
  // of width 10 would give 30.
  s.keyBytes = std::max({appdb::kCustomerNumberOffset + appdb::kCustomerNumberWidth,
                         appdb::kCustomerKey2Offset + appdb::kCustomerKey2Width,
                         appdb::kCustomerKey3Offset + appdb::kCustomerKey3Width,
                         appdb::kCustomerKey4Offset + appdb::kCustomerKey4Width});
  return s;
}

StoreSchema ActivitySchema() {
  StoreSchema s;
  s.name = std::string(appdb::kActivityStoreName);
  s.recordLength = appdb::kActivitySectionLength;
  s.keyCount = appdb::FillActivityKeys(s.keys);
  s.chained = true;
  s.buildKey = appdb::BuildActivityKey;
  s.report = appdb::ActivityReportShape();
  // Key 1 is the activity key; key 2 the customer number and the start of
  // the text.
  s.keyBytes = std::max({appdb::kActivityKeyOffset + appdb::kActivityKeyWidth,
                         appdb::kActivityCustomerOffset + appdb::kActivityCustomerWidth,
                         appdb::kActivityTextOffset + appdb::kActivityKey2TextWidth});
  s.fixedLength = appdb::kActivityHeadSize;
  s.noteLengthAt = appdb::kActivityNoteLengthOffset;
  return s;
}

}  // namespace storecheck
