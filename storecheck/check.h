// The read-only check of the customer and activity databases: every
// structure of each store's data and index file, and each live record
// against every key (record to key and key to record). Nothing is written
// and nothing is created; the files are read with the engine's format
// readers. For the program, tests, the benchmark, fuzz targets and other
// programs that must know whether a store is sound.
#pragma once

#include <string>

#include "storecheck/check_result.h"
#include "storecheck/store_schema.h"

namespace storecheck {

// How a check reports; the same problems are found either way.
struct CheckOptions {
  // Keep every problem, not the first kMaxListed of each kind.
  bool listAll = false;
};

// Checks one store of the directory ("" or "." for the current one).
StoreResult CheckStore(const std::string& directory, const StoreSchema& schema,
                       const CheckOptions& options);
StoreResult CheckStore(const std::string& directory, const StoreSchema& schema);

// Checks CUSTDB and then ACTDB in the directory. No state is kept between
// calls, nothing is printed and the program never ends here, so that a
// fuzz target may call it on a temporary directory again and again.
CheckResult CheckDatabases(const std::string& directory, const CheckOptions& options);
CheckResult CheckDatabases(const std::string& directory);

}  // namespace storecheck
