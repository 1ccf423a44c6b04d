// The rebuild of a store of chained records (variable-length records stored
// as chains of sections, varrec/): RebuildStore of rebuild_store.h adapted.
// Same files, states, invariants, hand-over and duplicate handling; what
// differs:
//   - the old data file is read with the raw scan, which finds only the heads
//     of live records: freed slots and continuation sections are dropped and
//     the new data file holds only live records, each as a new chain, in the
//     order of their heads in the old file;
//   - a record whose chain cannot be read (10415, or 10070 for a chain past
//     the end of the file) is dumped into D._MS as "Data not readable" with
//     its head slot's bytes, and skipped;
//   - the converter sets the length of each new record;
//   - the record buffers grow with the longest record met, the new-record
//     buffer always extraRoom bytes larger than the old-record buffer;
//   - duplicates are dumped with the record's own length and removed with all
//     their sections.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/dos_file.h"
#include "engine/record_store.h"
#include "rekey/rebuild_store.h"
#include "varrec/chain_read.h"

namespace rekey {

// Given the old record as read and its length in *length, and the
// rebuild's context (rebuild_context.h), fills the new-record buffer and
// sets *length to the new record's length; true when the record is to be
// added, false to leave it out or, with EngineOk false, when the converter
// failed (as RecordConverter). The new-record buffer holds *length + the
// rebuild's extra room bytes; the old-record buffer holds at least *length.
using ChainedRecordConverter = bool (*)(uint8_t* oldRecord, uint8_t* newRecord,
                                        uint16_t* length, const RebuildContext& context);
// The same for a converter that consults nothing of the rebuild.
using PlainChainedRecordConverter = bool (*)(uint8_t* oldRecord, uint8_t* newRecord,
                                             uint16_t* length);

// Section lengths above 65520 are refused (10412).
constexpr int32_t kLongestSection = static_cast<int32_t>(engine::kTransferPiece);

void RebuildChainedStore(std::string_view storeName, int32_t recordLength,
                         uint16_t keyCount, const engine::KeySpec* keySpecs,
                         int32_t oldRecordLength, uint16_t extraRoom, KeyBuilder keyBuilder,
                         ChainedRecordConverter converter);
void RebuildChainedStore(std::string_view storeName, int32_t recordLength,
                         uint16_t keyCount, const engine::KeySpec* keySpecs,
                         int32_t oldRecordLength, uint16_t extraRoom, KeyBuilder keyBuilder,
                         PlainChainedRecordConverter converter);

// The new store of the running RebuildChainedStore (nil outside one), as
// RebuildTarget.
extern engine::RecordStore* ChainedRebuildTarget;

}  // namespace rekey
