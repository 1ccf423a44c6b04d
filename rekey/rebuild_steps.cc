// The steps both rebuilds share (see rebuild_steps.h).
#include "rekey/rebuild_steps.h"

#include "appdb/rebuild_files.h"
#include "engine/dos_file.h"
#include "engine/engine.h"
#include "engine/le.h"
#include "engine/status.h"
#include "engine/store_format.h"
#include "platform/dos_calls.h"
#include "platform/text_file.h"
#include "rekey/rebuild_progress.h"

namespace rekey {

RebuildNames MakeRebuildNames(std::string_view storeName) {
  std::string data;
  std::string index;
  engine::SplitNames(storeName, &data, &index);
  RebuildNames names;
  names.spec = data + ";" + index;
  names.dataFile = engine::ForceExtension(data, engine::kDataExtension);
  names.aside = engine::ForceExtension(data, appdb::kAsideExtension);
  names.report = engine::ForceExtension(data, appdb::kReportExtension);
  return names;
}

// The set-aside is committed to the directory before the new data file is
// created under the old name: a power loss could otherwise keep the create
// and lose the rename, and the old data with it. A D._SA found from an
// earlier run is committed as well, since that run may have stopped before
// it committed the rename.
bool SetOldDataAside(const RebuildNames& names) {
  engine::DosFile data = engine::MakeDosFile(names.dataFile);
  engine::DosRename(data, names.aside);
  if (!engine::EngineOk) {
    engine::ResetStatus();
    // Only "not found" means that there is no D._SA; a check that fails
    // otherwise tells nothing about it.
    const int check = engine::ExistenceCheck(names.aside);
    if (!engine::EngineOk) return false;  // drive not ready
    if (engine::NotFound(check)) {
      engine::Fail(engine::kRebuildNoData);
      return false;
    }
    if (check != platform::kDosOk) {
      engine::Fail(engine::kDosFailure);
      return false;
    }
  }
  engine::DosSyncDirectory(data);
  return engine::EngineOk;
}

bool OpenNewStore(const RebuildNames& names, int32_t recordLength, uint16_t keyCount,
                  const engine::KeySpec* keySpecs, engine::RecordStore** target) {
  *target = nullptr;
  engine::CreateUnfinishedStore(names.spec, recordLength, keyCount, keySpecs);
  if (!engine::EngineOk) {
    engine::MarkDataFileNotClosed(names.dataFile);
    return false;
  }
  engine::OpenUnfinishedStore(target, names.spec);
  if (!engine::EngineOk) {
    *target = nullptr;
    engine::MarkDataFileNotClosed(names.dataFile);
    return false;
  }
  // Invariant 1 of rebuild_store.h holds from the create on; the mark
  // commits the byte.
  engine::MarkStoreNotClosed(*target);
  if (!engine::EngineOk) {
    FailUnfinished(target, names, engine::EngineError);
    return false;
  }
  // No later run reads the index file of a store marked not closed (it
  // rebuilds it): its writes may wait in user space until the final close.
  engine::HoldIndexWrites(*target);
  return true;
}

void FailUnfinished(engine::RecordStore** target, const RebuildNames& names, int16_t code) {
  if (*target != nullptr) {
    engine::ReleaseStoreNotClosed(target);
  } else {
    engine::MarkDataFileNotClosed(names.dataFile);
  }
  // A pending error of the report's I/O must not fail the next engine call.
  platform::TakePendingTextError();
  engine::Fail(code);
}

void CloseNewStore(engine::RecordStore** target, const RebuildNames& names) {
  // Every index write is with the OS before the close clears NotClosed.
  engine::StopHoldingIndexWrites(*target);
  if (!engine::EngineOk) {
    FailUnfinished(target, names, engine::EngineError);
    return;
  }
  engine::CloseStore(target);
  if (engine::EngineOk) return;
  FailUnfinished(target, names, engine::EngineError);
}

void ObservePhase(RebuildPhase phase) {
  if (RebuildPhaseObserver != nullptr) RebuildPhaseObserver(phase);
}

// D._SA goes only after the new files and their names in the directory are
// committed: a power loss could otherwise keep the delete and lose the
// create of the new data file. The delete itself is committed before the
// key phase: a power loss could otherwise bring D._SA back after the run,
// and the next run would rebuild the store from the old data again.
bool HandOver(engine::RecordStore* target, engine::DosFile& aside) {
  ObservePhase(RebuildPhase::kHandOver);
  engine::ResetStatus();
  engine::FlushStoreNotClosed(target);
  if (engine::EngineOk) engine::DosClose(aside);
  if (engine::EngineOk) engine::DosSyncDirectory(aside);
  if (engine::EngineOk) engine::DosDelete(aside);
  if (engine::EngineOk) engine::DosSyncDirectory(aside);
  return engine::EngineOk;
}

bool AddRebuiltKey(const RebuildContext& context, int k, engine::RecRef r, const uint8_t* record,
                   uint32_t length, KeyBuilder keyBuilder, DuplicateRemovals& removals) {
  if (k == 1) ++Progress.live;
  const std::string key = CutKey(keyBuilder(record, k));
  if (key.empty() && !context.addEmptyKeys) return true;
  engine::InsertKey(context.target, k, r, key);
  if (engine::EngineOk) return true;
  if (engine::EngineError != engine::kAddKeyFailed) return false;
  engine::ResetStatus();
  if (!removals.LeaveOut(key, k, r, record, length)) return false;
  ++Progress.duplicates;
  return true;
}

bool IsLiveRecord(const uint8_t* record) {
  return record[0] == 0 && record[1] == 0 && record[2] == 0 && record[3] == 0;
}

int32_t OldFreeHead(const uint8_t* headerSlot, uint32_t length) {
  if (length < engine::kImageFreeHeadAt + engine::kFreeLinkSize) {
    return engine::kEndOfChain;
  }
  return engine::HeaderFreeHead(headerSlot);
}

std::string CutKey(std::string key) {
  if (key.size() > static_cast<size_t>(engine::kMaxKeyLength)) {
    key.resize(engine::kMaxKeyLength);
  }
  return key;
}

}  // namespace rekey
