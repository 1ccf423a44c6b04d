// The key phase both rebuilds end with: every key built anew from the live
// records of the new store, all of key 1, then all of key 2, ... A template,
// so that each rebuild's way of reading a record's length is inlined into the
// loop (the key phase is the rebuild's hot path).
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "engine/record_store.h"
#include "engine/status.h"
#include "rekey/duplicate_removals.h"
#include "rekey/rebuild_context.h"
#include "rekey/rebuild_progress.h"
#include "rekey/rebuild_report.h"
#include "rekey/rebuild_steps.h"
#include "rekey/rebuild_store.h"

namespace rekey {

// Runs the key phase over records 1 .. RecordCount of the context's target
// (the highest record number: no slot has been freed yet). record is the
// new-record buffer, which every record of the new file fits. A slot that
// does not start with four zero bytes is passed over. For a live record r
// whose first bytes are in record, recordLength(r, &length) sets its length
// in bytes (reading the rest of it into record where needed) and is false,
// with the status set, on failure. Duplicates are dumped into report and
// removed with remover, and every key's are gone before the next key's pass
// reads the records. False, with the status set, when the rebuild must end.
template <typename RecordLength>
bool RunKeyPhase(const RebuildContext& context, uint16_t keyCount, uint8_t* record,
                 RebuildReport& report, RecordRemover remover, KeyBuilder keyBuilder,
                 RecordLength recordLength) {
  engine::RecordStore* const target = context.target;
  const int32_t n = engine::RecordCount(target);
  ObservePhase(RebuildPhase::kKeys);
  DuplicateRemovals removals(target, report, remover, keyBuilder);
  for (int k = 1; k <= keyCount; ++k) {
    StartKeyProgress(k, n);
    for (int32_t r = 1; r <= n; ++r) {
      StepProgress(r);
      engine::ReadRecord(target, r, record, false);
      if (!engine::EngineOk) return false;
      if (!IsLiveRecord(record)) continue;
      uint32_t length = 0;
      if (!recordLength(r, &length)) return false;
      if (!AddRebuiltKey(context, k, r, record, length, keyBuilder, removals)) return false;
    }
    if (!removals.Flush()) return false;
  }
  return true;
}

}  // namespace rekey
