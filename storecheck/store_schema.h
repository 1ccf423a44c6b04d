// What the check expects of each store: its name, record length, key
// count and key specifications as the schema creates them, whether its
// records are chained sections, the key builder of its records (the one
// the rebuilds insert keys with), the bytes of a record the builder reads,
// where a record of variable length keeps its length, and where the dumps
// of its rebuild report end.
#pragma once

#include <cstdint>
#include <string>

#include "appdb/report_reader.h"
#include "engine/record_store.h"

namespace storecheck {

using KeyBuilderFn = std::string (*)(const uint8_t* record, int keyNumber);

struct StoreSchema {
  std::string name;             // "CUSTDB"
  uint32_t recordLength = 0;    // slot size of the data file
  int keyCount = 0;
  engine::KeySpecs keys{};      // entry k - 1 describes key k
  bool chained = false;         // records are chains of sections
  KeyBuilderFn buildKey = nullptr;
  // The key builder reads bytes 0..keyBytes - 1 of a record: a chained
  // record's head section must hold them all.
  uint32_t keyBytes = 0;
  // Chained records of fixedLength + N bytes, N being the 16-bit length
  // (little-endian) at noteLengthAt; fixedLength 0 when the records keep
  // no length of their own.
  uint32_t fixedLength = 0;
  uint32_t noteLengthAt = 0;
  appdb::ReportShape report;    // the entries of its rebuild report (NAME._MS)
};

StoreSchema CustomerSchema();
StoreSchema ActivitySchema();

}  // namespace storecheck
