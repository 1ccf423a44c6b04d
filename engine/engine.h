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
// The NotClosed byte of such a store (unfinished_store.cc): it stays 1 on
// disk from the create until the store's first normal close.
// MarkStoreNotClosed writes it (even when the store counts as changed
// already) and commits the data file; the store counts as changed from
// then on. FlushStoreNotClosed is the hand-over flush: every pending index
// page and key header and the data header, with the byte kept at 1, and
// both files committed. ReleaseStoreNotClosed, after a failure, writes the
// byte and releases the store without the closing writes (its dirty pages
// are dropped), leaving the status pair as the failure set it; it also
// ends an engine call that the program ended from inside (an error of the
// EMS heap); *handle is nil after. MarkDataFileNotClosed, when no store is
// open, writes the byte into the data file of that name when the file
// exists and holds a whole header; it runs no call guards and leaves the
// status pair as it was.
void MarkStoreNotClosed(RecordStore* store);
void FlushStoreNotClosed(RecordStore* store);
void ReleaseStoreNotClosed(RecordStore** handle);
void MarkDataFileNotClosed(std::string_view dataFileName);
// Holds the writes to the store's index file (DosHoldWrites), for a store
// whose index no later run reads before its close; the stop writes them
// out (status set on a failure). Nothing for a store without keys. No
// call guards: they set how the file is written, not the store.
void HoldIndexWrites(RecordStore* store);
void StopHoldingIndexWrites(RecordStore* store);
void CloseStore(RecordStore** handle);
void CloseAllStores();
void FlushStore(RecordStore* store);

void InsertRecord(RecordStore* store, RecRef* recRef, const void* buffer);
// The number the next inserted record gets when it comes after the last
// slot: 0 unless the store's free chain is empty and it is not in journal
// mode (then every insertion appends, and numbers follow one another).
RecRef NextAppendedRecord(RecordStore* store);
// Inserts count records (count * the record length bytes at records) one
// after the other, as count calls of InsertRecord would, and sets *first
// to the first one's number. When NextAppendedRecord is not 0 and the
// records end below 4 GiB, they go to the data file in one positioned
// transfer (pieces of kTransferPiece bytes) before the call returns; the
// record count grows only when every byte is written. Otherwise it is
// InsertRecord for each, up to the first failure.
void AppendRecords(RecordStore* store, int32_t count, const void* records, RecRef* first);
void RemoveRecord(RecordStore* store, RecRef recRef);
void ReadRecord(RecordStore* store, RecRef recRef, void* buffer, bool lockFlag);
int32_t RecordCount(RecordStore* store);
// The length of the store's records (its data file's slot size).
uint32_t RecordLength(RecordStore* store);
// Reads count bytes at offset within record recRef. REQUIRES: the bytes
// end below 4 GiB (a record number read from a file is checked first).
void ReadRecordBytes(RecordStore* store, RecRef recRef, uint32_t offset, uint32_t count,
                     void* buffer);

void LookupKey(RecordStore* store, int keyNumber, RecRef* recRef, std::string_view key);
// Steps from the key's search position to the entry after it: *recRef and
// *key (length-prefixed text in and out) become that entry's. EngineOk is
// false otherwise, 10250 when no entry follows. Changes nothing in the
// store's files.
void StepToNextKey(RecordStore* store, int keyNumber, RecRef* recRef, std::string* key);
void InsertKey(RecordStore* store, int keyNumber, RecRef recRef, std::string_view key);
void RemoveKey(RecordStore* store, int keyNumber, RecRef recRef, std::string_view key);

bool SharedModeQuery(RecordStore* store);
void ReleaseLocks();

}  // namespace engine
