// The schema of the two databases every program works on: store names,
// record lengths, key specifications, and the three schema operations (the
// existence test of a store's files, the open used by rekey and the
// creation of both databases used by dbmake). Nothing here prints or stops
// the program: a failure is recorded with ReportError (errors.h) together
// with a detail text, and the caller sees false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "appdb/records.h"
#include "engine/record_store.h"

namespace appdb {

// Store names; without drive or directory, so the files live in the current
// directory (CUSTDB._DA / CUSTDB._IX, ACTDB._DA / ACTDB._IX).
inline constexpr std::string_view kCustomerStoreName = "CUSTDB";
inline constexpr std::string_view kActivityStoreName = "ACTDB";
// The fix logs of the data checks in the data directory (files of customer
// and activity records, no header).
inline constexpr std::string_view kCustomerFixLogName = "custlog._fx";
inline constexpr std::string_view kActivityFixLogName = "actlog._fx";

// Record length handed to the engine and key count of each store.
constexpr int32_t kCustomerRecordLength =
    static_cast<int32_t>(kCustomerRecordSize);  // one slot per customer
constexpr int32_t kActivitySectionLength = 512;  // one section of a chained record
constexpr uint16_t kCustomerKeyCount = 4;
constexpr uint16_t kActivityKeyCount = 2;

// Error identification of the schema's recorded failures.
constexpr uint8_t kSchemaUnit = 8;
constexpr uint8_t kOpenDatabaseRoutine = 4;
constexpr uint8_t kCreateDatabasesRoutine = 5;
// Places within CreateDatabases.
constexpr uint8_t kPlaceCustomerExists = 0;
constexpr uint8_t kPlaceCustomerCreate = 1;
constexpr uint8_t kPlaceActivityExists = 2;
constexpr uint8_t kPlaceActivityCreate = 3;
// Message numbers (texts in the message file).
constexpr uint8_t kMsgStoreFilesMissing = 194;  // a data or index file is missing
constexpr uint8_t kMsgStoreOpenFailed = 195;    // the engine's open failed
constexpr uint8_t kMsgStoreFilesExist = 196;    // a file of the store exists already
constexpr uint8_t kMsgStoreCreateFailed = 197;  // the engine's create failed

// OpenDatabase modes: 2 read-only, 4 read-only for everyone; any other
// value opens for reading and writing.
constexpr uint8_t kOpenModeReadOnly = 2;
constexpr uint8_t kOpenModeReadOnlyToo = 4;

// Write the store's key specifications into the first entries of a caller's
// array of 100 KeySpecs (entry k - 1 describes key k); the other entries are
// left as they are. Return the key count (4 and 2).
//   CUSTDB key 1: 6, unique     key 2: 10, dups   key 3: 10, dups   key 4: 32, dups
//   ACTDB  key 1: 16, unique    key 2: 32, dups
uint16_t FillCustomerKeys(engine::KeySpec* keySpecs);
uint16_t FillActivityKeys(engine::KeySpec* keySpecs);

// wanted true: does any file of the store exist (the detail names the first
// file found, data file first)? wanted false: do both exist (the detail
// names the first missing one)? When the answer is not wanted the detail
// text is left as it was.
bool DatabaseFilesExist(std::string_view name, bool wanted);
// The store's data and index files that exist, data file first (as the
// store names them; a spelling of another case is matched as on DOS; a file
// whose existence cannot be checked counts as there).
std::vector<std::string> ExistingDatabaseFiles(std::string_view name);

// Opens an existing store. On false, message 194 (a file missing) or 195
// (the engine's open failed, detail = EngineError in decimal) is recorded
// and the handle must not be used.
bool OpenDatabase(engine::RecordStore** handle, std::string_view name, bool journal,
                  uint8_t mode);

// Creates the empty files of both stores, the activity store even when the
// customer store failed. False when either failed; the error recorded last
// remains.
bool CreateDatabases(std::string_view customerName, std::string_view activityName);

}  // namespace appdb
