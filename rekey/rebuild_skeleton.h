// The skeleton both rebuilds share (files, states and invariants in
// rebuild_store.h): the preparation, the set-aside, the new store, the
// clean-up of every failure, the copy phase's frame, the hand-over, the key
// phase and the end. A template over the copy source, the part that differs
// between a store of fixed-length records (rebuild_store.cc) and one of
// chained records (rebuild_chained.cc), so that each source's steps are
// inlined, as key_phase.h does for the key phase.
//
// A copy source has:
//   kChained, kRemover    chained records or not; how a duplicate's record
//                         is removed (duplicate_removals.h)
//   Target()              the program-wide pointer that holds the new store
//                         (RebuildTarget, ChainedRebuildTarget)
//   LengthsAllowed()      the record lengths are ones it can rebuild
//   MakeRoom()            what must be ready before anything on disk is
//                         touched; false with the status set
//   recordLength()        the new store's record length
//   oldLength()           a slot's length in the set-aside file
//   TakeBuffers(), GiveBuffers(), NewRecord()
//                         the record buffers (TakeBuffers: false, none
//                         held, when the heap cannot hold them)
//   OpenAside(aside)      reads what it needs of the opened set-aside file
//                         before the copy; false with the status set
//   Copy(aside, report, run, context)
//                         the copy phase; answers the code of its failure,
//                         none when every record was copied and the
//                         records held by run are handed over
//   RecordLength(target, r, &length)
//                         the key phase's length of the live record r
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "appdb/copy_run.h"
#include "engine/dos_file.h"
#include "engine/engine.h"
#include "engine/record_store.h"
#include "engine/status.h"
#include "rekey/key_phase.h"
#include "rekey/rebuild_context.h"
#include "rekey/rebuild_progress.h"
#include "rekey/rebuild_report.h"
#include "rekey/rebuild_steps.h"
#include "rekey/rebuild_store.h"

namespace rekey {

// The end of a copy phase: the code of its failure, none when it completed.
using CopyFailure = std::optional<int16_t>;

template <typename CopySource>
void RunRebuild(std::string_view storeName, uint16_t keyCount, const engine::KeySpec* keySpecs,
                KeyBuilder keyBuilder, CopySource& source) {
  // Preparation.
  engine::ResetStatus();
  const RebuildNames names = MakeRebuildNames(storeName);
  StartRebuildProgress(storeName, keyCount);
  Progress.chained = CopySource::kChained;
  if (!source.LengthsAllowed()) {
    engine::Fail(engine::kRebuildLength);
    return;
  }
  if (!source.MakeRoom()) return;
  if (!SetOldDataAside(names)) return;
  engine::RecordStore** const target = CopySource::Target();
  if (!OpenNewStore(names, source.recordLength(), keyCount, keySpecs, target)) return;
  if (!source.TakeBuffers()) {
    FailUnfinished(target, names, engine::kRebuildNoMemory);
    return;
  }

  // From here on every failure goes through the clean-up.
  RebuildReport report(names.report);
  engine::DosFile aside = engine::MakeDosFile(names.aside);
  auto cleanUp = [&](int16_t code) {
    engine::DosClose(aside);
    source.GiveBuffers();
    report.Close();
    FailUnfinished(target, names, code);
  };
  engine::DosOpen(aside, false, false);
  if (!engine::EngineOk) return cleanUp(engine::EngineError);
  if (!source.OpenAside(aside)) return cleanUp(engine::EngineError);

  // Copy phase. In the data-fix mode the converter writes the fix log
  // between records: the records then go one by one, so that the writes
  // keep their order.
  ObservePhase(RebuildPhase::kCopy);
  StartCopyProgress(names.aside, source.oldLength());
  RebuildContext context = BeginRebuildContext(*target);
  appdb::CopyRun run(*target, context.dataFixMode);
  if (const CopyFailure failure = source.Copy(aside, report, run, context)) {
    return cleanUp(*failure);
  }

  // Hand-over: the new data file is complete on disk before D._SA goes.
  if (!HandOver(*target, aside)) return cleanUp(engine::EngineError);
  // Key phase: the new store gets its keys.
  context.phase = RebuildPhase::kKeys;
  const auto recordLength = [&source, target](engine::RecRef r, uint32_t* length) {
    return source.RecordLength(*target, r, length);
  };
  if (!RunKeyPhase(context, keyCount, source.NewRecord(), report, CopySource::kRemover,
                   keyBuilder, recordLength)) {
    return cleanUp(engine::EngineError);
  }

  // End.
  ObservePhase(RebuildPhase::kEnd);
  source.GiveBuffers();
  report.Close();
  CloseNewStore(target, names);
}

}  // namespace rekey
