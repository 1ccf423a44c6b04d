// The two stores as the schema makes them (store_schema.h).
#include "dbcheck/store_schema.h"

#include "appdb/record_keys.h"
#include "appdb/schema.h"

namespace dbcheck {

// Leaves chained at its default of false, so a customer record is a single slot.
StoreSchema CustomerSchema() {
  StoreSchema s;
  s.name = std::string(appdb::kCustomerStoreName);
  s.recordLength = appdb::kCustomerRecordLength;
  s.keyCount = appdb::FillCustomerKeys(s.keys);
  s.buildKey = appdb::BuildCustomerKey;
  s.report = appdb::CustomerReportShape();
  return s;
}

StoreSchema ActivitySchema() {
  StoreSchema s;
  s.name = std::string(appdb::kActivityStoreName);
  // An activity is a chain of sections, so the slot size is the length of one section, not of a
  // whole record.
  s.recordLength = appdb::kActivitySectionLength;
  s.keyCount = appdb::FillActivityKeys(s.keys);
  s.chained = true;
  s.buildKey = appdb::BuildActivityKey;
  s.report = appdb::ActivityReportShape();
  return s;
}

}  // namespace dbcheck
