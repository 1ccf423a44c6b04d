// The journal of a store opened in journal mode: before-images of headers
// and pages, commit, the check made at open and the roll-back.
#pragma once

#include <cstdint>

#include "engine/record_store.h"

namespace engine {

constexpr int32_t kNoLink = -2;
constexpr uint16_t kHeaderImageTag = 1000;
constexpr uint16_t kEndTag = 2000;
constexpr uint32_t kHeaderImageRecordSize = 34;

enum class JournalState { kClean, kUnfinished };

void WriteHeaderImage(RecordStore* store, int key, const uint8_t image[26], int32_t link);
void FlushJournal(RecordStore* store);
void CommitJournal(RecordStore* store);
// journal: the just opened journal file. Sets the status on failure.
JournalState CheckJournal(DosFile& journal, bool readOnly, int keyCount);
void RollBack(RecordStore* store);

}  // namespace engine
