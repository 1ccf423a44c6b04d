// RebuildStore: the rebuild of a store of fixed-length records (files, states
// and invariants in rebuild_store.h).
#include "rekey/rebuild_store.h"

#include "appdb/heap_buffer.h"
#include "engine/dos_file.h"
#include "engine/engine.h"
#include "engine/status.h"
#include "rekey/key_phase.h"
#include "appdb/copy_run.h"
#include "rekey/fix_settings.h"
#include "rekey/rebuild_progress.h"
#include "rekey/rebuild_report.h"
#include "rekey/rebuild_steps.h"
#include "rekey/slot_census.h"

namespace rekey {

engine::RecordStore* RebuildTarget = nullptr;
void (*RebuildPhaseObserver)(RebuildPhase phase) = nullptr;

void RebuildStore(std::string_view storeName, int32_t recordLength, uint16_t keyCount,
                  const engine::KeySpec* keySpecs, int32_t oldRecordLength,
                  KeyBuilder keyBuilder, RecordConverter converter) {
  // Preparation.
  engine::ResetStatus();
  const RebuildNames names = MakeRebuildNames(storeName);
  StartRebuildProgress(storeName, keyCount);
  if (oldRecordLength > kLongestRebuildRecord || recordLength > kLongestRebuildRecord ||
      oldRecordLength <= 0 || recordLength <= 0) {
    engine::Fail(engine::kRebuildLength);
    return;
  }
  if (!SetOldDataAside(names)) return;
  if (!OpenNewStore(names, recordLength, keyCount, keySpecs, &RebuildTarget)) return;

  const uint32_t oldLength = static_cast<uint32_t>(oldRecordLength);
  const uint32_t newLength = static_cast<uint32_t>(recordLength);
  appdb::HeapBuffer oldRecord;
  appdb::HeapBuffer newRecord;
  if (!oldRecord.Take(oldLength) || !newRecord.Take(newLength)) {
    oldRecord.Give();
    FailUnfinished(&RebuildTarget, names, engine::kRebuildNoMemory);
    return;
  }

  // From here on every failure goes through the clean-up.
  RebuildReport report(names.report);
  engine::DosFile aside = engine::MakeDosFile(names.aside);
  auto cleanUp = [&](int16_t code) {
    engine::DosClose(aside);
    oldRecord.Give();
    newRecord.Give();
    report.Close();
    FailUnfinished(&RebuildTarget, names, code);
  };
  engine::DosOpen(aside, false, false);
  if (!engine::EngineOk) return cleanUp(engine::EngineError);
  // The size D._SA has now tells how many slots it holds: a read that comes
  // back short before the last of them is a failed read, never the end of
  // the old data (D._SA goes only once every slot was read).
  const uint32_t asideSize = engine::DosFileSize(aside);
  if (engine::EngineOk) engine::DosSeek(aside, 0);
  if (!engine::EngineOk) return cleanUp(engine::EngineError);
  const int64_t slots = asideSize / oldLength;
  // The old header slot is read and ignored: a damaged or not-closed old
  // header does not stop the rebuild.
  engine::DosReadExact(aside, oldRecord.data(), static_cast<uint16_t>(oldLength));
  if (!engine::EngineOk) return cleanUp(engine::EngineError);
  const int32_t freeHead = OldFreeHead(oldRecord.data(), oldLength);
  FixedSlotCensus census;

  // Copy phase: slots 1, 2, ... in file order; a partial last slot is lost.
  ObservePhase(RebuildPhase::kCopy);
  StartCopyProgress(names.aside, oldLength);
  // In the data-fix mode the converter writes the fix log between records:
  // the records then go one by one, so that the writes keep their order.
  appdb::CopyRun run(RebuildTarget, DataFixMode);
  for (int64_t slot = 1; slot < slots; ++slot) {
    engine::DosReadExact(aside, oldRecord.data(), static_cast<uint16_t>(oldLength));
    if (!engine::EngineOk) return cleanUp(engine::EngineError);
    const bool accepted = converter(oldRecord.data(), newRecord.data(), oldLength);
    if (!accepted && !engine::EngineOk) return cleanUp(engine::EngineError);
    census.Note(oldRecord.data(), !accepted);
    if (accepted && !run.Add(newRecord.data())) return cleanUp(engine::EngineError);
    engine::ResetStatus();
    StepProgress(slot);
  }
  if (!run.Flush()) return cleanUp(engine::EngineError);
  Progress.slots = census.Count(freeHead);
  Progress.slotsCounted = true;

  // Hand-over: the new data file is complete on disk before D._SA goes.
  if (!HandOver(RebuildTarget, aside)) return cleanUp(engine::EngineError);
  // Key phase: every record of the new file has the new length.
  const auto fixedLength = [newLength](engine::RecRef, uint32_t* length) {
    *length = newLength;
    return true;
  };
  if (!RunKeyPhase(RebuildTarget, keyCount, newRecord.data(), report, engine::RemoveRecord,
                   keyBuilder, fixedLength)) {
    return cleanUp(engine::EngineError);
  }

  // End.
  ObservePhase(RebuildPhase::kEnd);
  oldRecord.Give();
  newRecord.Give();
  report.Close();
  CloseNewStore(&RebuildTarget, names);
}

}  // namespace rekey
