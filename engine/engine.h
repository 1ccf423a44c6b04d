// The public operations of the record file engine. Each runs the entry
// guard, its worker and the exit guard, and reports through the status pair
// EngineOk / EngineError (status.h). Keys and names are length-prefixed
// texts of at most 255 characters (keys are cut to 40).
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/record_store.h"
#include "engine/status.h"

namespace engine {

uint32_t EngineSetUp(bool networkOption, uint32_t heapBytes, uint16_t emsPages);
void EngineShutDown();

void CreateStore(std::string_view name, int32_t recordLength, uint16_t keyCount,
                 const KeySpec* keySpecs);
void OpenStore(RecordStore** handle, std::string_view name, bool readOnly,
               bool readOnlyToo, bool journal, bool sharedRequest);
// For a store that a program fills in several steps (a rebuild): the data
// file is created marked not closed (NotClosed 1 in its first header), so
// that no open takes it for a finished store, empty or partly filled, before
// its first normal close; OpenUnfinishedStore opens it as OpenStore with
// every flag false, taking the byte 1 as the store's own change.
void CreateUnfinishedStore(std::string_view name, int32_t recordLength, uint16_t keyCount,
                           const KeySpec* keySpecs);
void OpenUnfinishedStore(RecordStore** handle, std::string_view name);
void CloseStore(RecordStore** handle);
void CloseAllStores();
void FlushStore(RecordStore* store);

void InsertRecord(RecordStore* store, RecRef* recRef, const void* buffer);
void RemoveRecord(RecordStore* store, RecRef recRef);
void ReadRecord(RecordStore* store, RecRef recRef, void* buffer, bool lockFlag);
int32_t RecordCount(RecordStore* store);

void LookupKey(RecordStore* store, int keyNumber, RecRef* recRef, std::string_view key);
void InsertKey(RecordStore* store, int keyNumber, RecRef recRef, std::string_view key);
void RemoveKey(RecordStore* store, int keyNumber, RecRef recRef, std::string_view key);

bool SharedModeQuery(RecordStore* store);
void ReleaseLocks();

}  // namespace engine
