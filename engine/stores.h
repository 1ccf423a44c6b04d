// Inner operations on record stores (no call guards): create, open, close,
// flush, the open-store list, headers, descriptors, slots and records.
// The public forms in engine.h wrap these with the entry and exit guards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/header_read.h"
#include "engine/record_store.h"

namespace engine::inner {

// The data-side and index-side names of a store specification: the text
// before the first ";" and the text between it and a further ";" (both the
// whole specification when there is no ";"); blanks are removed.
void StoreNames(std::string_view spec, std::string* dataSide, std::string* indexSide);
// Deletes the index, journal and data file of a store, discarding errors,
// except that a journal file that may still be there (its delete failed
// otherwise than "not found") stops it there with that status.
void DeleteStoreFiles(std::string_view spec);

// Headers and descriptors (the header fields: store_format.h; taking them
// from bytes: header_read.h).
void MakeHeaderImage(const RecordStore* store, int key, uint8_t image[kHeaderImageSize]);
// The fields of a header image, or of header bytes of the same layout, into
// descriptor d: the counts and slot size, and for a key its root, duplicates
// flag and entry count; for the data file (key 0) byte 16 into *keyCount.
void TakeHeaderImage(const uint8_t* image, int key, KeyDescriptor* d, uint8_t* keyCount);
uint8_t ReadHeader(RecordStore* store, int key);   // returns NotClosed (key 0)
void WriteHeader(RecordStore* store, int key, uint8_t notClosed);
// Reads the data header into a descriptor that need not belong to the store
// yet (open reads it before the descriptors exist); sets KeyCount from byte
// 16 and returns the NotClosed byte. On failure `into` is unchanged.
uint8_t ReadDataHeader(RecordStore* store, KeyDescriptor* into);
// The checks of a data header and of a key header the engine relies on
// (the open's list in store_open.cc); each answers the code, 0 when sound.
int16_t CheckDataHeader(const KeyDescriptor& d);
int16_t CheckKeyHeader(const KeyDescriptor& d);
void AllocateKeys(RecordStore* store, int n);
void FreeKeys(RecordStore* store, int last);

// Create, open, close, flush.
// unfinished: the data file's header carries NotClosed 1 from the start (a
// store that is to be filled in several steps), and the open takes that
// byte as the store's own change (Modified) instead of refusing it.
void CreateStore(std::string_view name, int32_t recordLength, int keyCount,
                 const KeySpec* keySpecs, bool unfinished = false);
void OpenStore(RecordStore** handle, std::string_view name, bool readOnly,
               bool readOnlyToo, bool journal, bool sharedRequest, bool unfinished = false);
void CloseStore(RecordStore** handle);
void ReleaseStore(RecordStore** handle);
void CloseAllStores();
void FlushStore(RecordStore* store);
void FlushStoreIndex(RecordStore* store, bool release);
void FlushDataHeader(RecordStore* store);
void FlushIndexFile(RecordStore* store);
void MarkModified(RecordStore* store);
// Writes the NotClosed byte 1 (offset 20 of the data file) at once.
void WriteNotClosed(RecordStore* store);

// The open-store list, in opening order.
void RegisterStore(RecordStore* store);
void UnregisterStore(RecordStore* store);
bool IsRegistered(const RecordStore* store);
void ClearStoreList();
RecordStore* FirstStore();            // nil when the list is empty
RecordStore* NextStore(RecordStore* store);  // nil after the last

// Slots and records.
// The file offset of slot `number` of descriptor `key` (a record for key 0,
// a page of key k otherwise) in *offset. Fails with 10140 and answers false,
// as the DOS seek would, when the number is negative or the `count` bytes
// from there do not end below 4 GiB; offsets never wrap.
bool SlotOffset(const RecordStore* store, int key, int32_t number, uint32_t count,
                uint32_t* offset);
// The index file cut into its page slots: rows of RowSize bytes, key k's
// slot at its KeyBase in each (row 0: the key headers).
platform::HeldLayout IndexFileLayout(const RecordStore* store);
int32_t TakeSlot(RecordStore* store, int key);
void ReleaseSlot(RecordStore* store, int32_t number, int key);
void InsertRecord(RecordStore* store, RecRef* recRef, const void* buffer);
RecRef NextAppendedRecord(const RecordStore* store);
void AppendRecords(RecordStore* store, int32_t count, const void* records, RecRef* first);
void RemoveRecord(RecordStore* store, RecRef recRef);
void ReadRecord(RecordStore* store, RecRef recRef, void* buffer);
int32_t RecordCount(const RecordStore* store);

}  // namespace engine::inner
