// The schema operations: key specifications of both stores, the existence
// test of a store's files, the open of an existing store and the creation
// of both databases, with their recorded failures.
#include "appdb/schema.h"

#include <string>
#include <vector>

#include "appdb/errors.h"
#include "engine/dos_file.h"
#include "engine/engine.h"
#include "engine/status.h"
#include "engine/store_format.h"

namespace appdb {

namespace {

void SetKey(engine::KeySpec* keySpecs, int key, uint8_t length, bool duplicates) {
  keySpecs[key - 1].length = length;
  keySpecs[key - 1].duplicates = duplicates ? 1 : 0;
}

void RecordEngineFailure(uint8_t routine, uint8_t place, uint8_t message) {
  SetErrorDetail(std::to_string(engine::EngineError));
  ReportError(kSchemaUnit, routine, place, message);
}

}  // namespace

uint16_t FillCustomerKeys(engine::KeySpec* keySpecs) {
  SetKey(keySpecs, 1, 6, false);
  SetKey(keySpecs, 2, 10, true);
  SetKey(keySpecs, 3, 10, true);
  SetKey(keySpecs, 4, 32, true);
  return kCustomerKeyCount;
}

uint16_t FillActivityKeys(engine::KeySpec* keySpecs) {
  SetKey(keySpecs, 1, 16, false);
  SetKey(keySpecs, 2, 32, true);
  return kActivityKeyCount;
}

namespace {

// Only "not found" means absent: a file whose check fails otherwise may
// be there (a database to keep, or one to open and see).
bool Present(std::string_view file) { return !engine::NotFound(engine::ExistenceCheck(file)); }

// The data-side name is the part before the first ";", the index-side
// name the part after it up to a further ";" (both the whole name when
// there is none).
void StoreFileNames(std::string_view name, std::string* dataFile, std::string* indexFile) {
  std::string dataSide;
  std::string rest;
  engine::SplitNames(name, &dataSide, &rest);
  std::string indexSide;
  std::string ignored;
  engine::SplitNames(rest, &indexSide, &ignored);
  *dataFile = engine::ForceExtension(dataSide, engine::kDataExtension);
  *indexFile = engine::ForceExtension(indexSide, engine::kIndexExtension);
}

}  // namespace

bool DatabaseFilesExist(std::string_view name, bool wanted) {
  std::string dataFile;
  std::string indexFile;
  StoreFileNames(name, &dataFile, &indexFile);
  if (Present(dataFile) == wanted) {
    SetErrorDetail(dataFile);
    return wanted;
  }
  if (Present(indexFile) == wanted) {
    SetErrorDetail(indexFile);
    return wanted;
  }
  return !wanted;
}

std::vector<std::string> ExistingDatabaseFiles(std::string_view name) {
  std::string dataFile;
  std::string indexFile;
  StoreFileNames(name, &dataFile, &indexFile);
  std::vector<std::string> found;
  for (const std::string& file : {dataFile, indexFile}) {
    if (Present(file)) found.push_back(file);
  }
  return found;
}

bool OpenDatabase(engine::RecordStore** handle, std::string_view name, bool journal,
                  uint8_t mode) {
  const bool readOnly = mode == kOpenModeReadOnly || mode == kOpenModeReadOnlyToo;
  const bool readOnlyToo = mode == kOpenModeReadOnlyToo;
  if (!DatabaseFilesExist(name, false)) {
    ReportError(kSchemaUnit, kOpenDatabaseRoutine, 0, kMsgStoreFilesMissing);
    return false;
  }
  engine::OpenStore(handle, name, readOnly, readOnlyToo, journal, false);
  if (engine::EngineOk) return true;
  RecordEngineFailure(kOpenDatabaseRoutine, 0, kMsgStoreOpenFailed);
  return false;
}

namespace {

// One store of CreateDatabases: its name, the filler of its key
// specifications, its record length and the places of its two failures.
struct NewStore {
  std::string_view name;
  uint16_t (*fillKeys)(engine::KeySpec* keySpecs);
  int32_t recordLength;
  uint8_t placeExists;
  uint8_t placeCreate;
};

// The files of a store just created, and their names with their directory,
// are committed before the build says it is done: a power loss could
// otherwise take back a build reported as made. When that fails, the files
// are deleted, as after a failed create.
void CommitNewStore(std::string_view name, uint16_t keyCount) {
  std::string dataFile;
  std::string indexFile;
  StoreFileNames(name, &dataFile, &indexFile);
  std::vector<engine::DosFile> files = {engine::MakeDosFile(dataFile)};
  if (keyCount > 0) files.push_back(engine::MakeDosFile(indexFile));
  for (engine::DosFile& file : files) {
    engine::DosOpen(file, false, false);
    if (!engine::EngineOk) break;
    engine::DosFlush(file);
    if (engine::EngineOk) {
      engine::DosClose(file);
    } else {
      engine::KeptStatus failure;
      engine::DosClose(file);
    }
    if (!engine::EngineOk) break;
  }
  if (engine::EngineOk) engine::DosSyncDirectory(files.front());
  if (engine::EngineOk) return;
  engine::KeptStatus failure;
  for (engine::DosFile& file : files) {
    if (file.handle != -1) engine::DosClose(file);
    engine::DosDelete(file);
  }
}

// Creates the store's empty files unless a file of it exists; a failure is
// recorded at its place. keySpecs is the one array both stores are filled in.
bool CreateStoreFiles(const NewStore& store, engine::KeySpec* keySpecs) {
  if (DatabaseFilesExist(store.name, true)) {
    ReportError(kSchemaUnit, kCreateDatabasesRoutine, store.placeExists, kMsgStoreFilesExist);
    return false;
  }
  const uint16_t keyCount = store.fillKeys(keySpecs);
  engine::CreateStore(store.name, store.recordLength, keyCount, keySpecs);
  if (engine::EngineOk) CommitNewStore(store.name, keyCount);
  if (engine::EngineOk) return true;
  RecordEngineFailure(kCreateDatabasesRoutine, store.placeCreate, kMsgStoreCreateFailed);
  return false;
}

}  // namespace

bool CreateDatabases(std::string_view customerName, std::string_view activityName) {
  engine::KeySpecs keySpecs;
  const bool customerMade =
      CreateStoreFiles({customerName, FillCustomerKeys, kCustomerRecordLength,
                        kPlaceCustomerExists, kPlaceCustomerCreate},
                       keySpecs);
  const bool activityMade =
      CreateStoreFiles({activityName, FillActivityKeys, kActivitySectionLength,
                        kPlaceActivityExists, kPlaceActivityCreate},
                       keySpecs);
  return customerMade && activityMade;
}

}  // namespace appdb
