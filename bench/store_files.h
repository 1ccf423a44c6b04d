// The names of the stores' files the benchmarks read and write ("CUSTDB._DA"),
// made from the stores' names and the files' extensions.
#pragma once

#include <string>
#include <string_view>

#include "appdb/rebuild_files.h"
#include "appdb/schema.h"
#include "engine/dos_file.h"
#include "engine/store_format.h"

namespace bench {

inline std::string StoreFile(std::string_view store, std::string_view extension) {
  return engine::ForceExtension(store, extension);
}
inline std::string CustomerData() {
  return StoreFile(appdb::kCustomerStoreName, engine::kDataExtension);
}
inline std::string CustomerIndex() {
  return StoreFile(appdb::kCustomerStoreName, engine::kIndexExtension);
}
inline std::string ActivityData() {
  return StoreFile(appdb::kActivityStoreName, engine::kDataExtension);
}
inline std::string ActivityIndex() {
  return StoreFile(appdb::kActivityStoreName, engine::kIndexExtension);
}

}  // namespace bench
