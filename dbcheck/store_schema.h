// What the check expects of each store: its name, record length, key
// count and key specifications as the schema creates them, whether its
// records are chained sections, and the key builder of its records (the
// one the rebuilds insert keys with), and where the dumps of its rebuild
// report end.
#pragma once

#include <cstdint>
#include <string>

#include "appdb/report_reader.h"
#include "engine/record_store.h"

namespace dbcheck {

using KeyBuilderFn = std::string (*)(const uint8_t* record, int keyNumber);

struct StoreSchema {
  std::string name;             // "CUSTDB"
  uint32_t recordLength = 0;    // slot size of the data file
  int keyCount = 0;
  engine::KeySpecs keys{};      // entry k - 1 describes key k
  bool chained = false;         // records are chains of sections
  KeyBuilderFn buildKey = nullptr;
  appdb::ReportShape report;    // the entries of its rebuild report (NAME._MS)
};

StoreSchema CustomerSchema();
StoreSchema ActivitySchema();

}  // namespace dbcheck
