// RebuildChainedStore: the rebuild of a store of chained records (see
// rebuild_chained.h and, for files, states and invariants, rebuild_store.h).
#include "rekey/rebuild_chained.h"

#include <algorithm>
#include <vector>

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
#include "varrec/chained_records.h"
#include "varrec/chained_scan.h"
#include "varrec/section_buffer.h"
#include "varrec/section_layout.h"

namespace rekey {

engine::RecordStore* ChainedRebuildTarget = nullptr;

namespace {

// The old-record buffer and the new-record buffer, always extraRoom bytes
// larger; they only grow.
class RecordBuffers {
 public:
  explicit RecordBuffers(uint32_t extraRoom) : extra_(extraRoom) {}
  // False (no buffer held) when the heap cannot hold both.
  bool Take(uint32_t oldSize) {
    if (!old_.Take(oldSize)) return false;
    if (!new_.Take(oldSize + extra_)) {
      old_.Give();
      return false;
    }
    return true;
  }
  bool Grow(uint32_t oldSize) {
    Give();
    return Take(oldSize);
  }
  void Give() {
    old_.Give();
    new_.Give();
  }
  uint8_t* oldRecord() const { return old_.data(); }
  uint8_t* newRecord() const { return new_.data(); }
  uint32_t oldSize() const { return old_.size(); }
  uint32_t newSize() const { return new_.size(); }

 private:
  uint32_t extra_;
  appdb::HeapBuffer old_;
  appdb::HeapBuffer new_;
};

}  // namespace

void RebuildChainedStore(std::string_view storeName, int32_t recordLength,
                         uint16_t keyCount, const engine::KeySpec* keySpecs,
                         int32_t oldRecordLength, uint16_t extraRoom, KeyBuilder keyBuilder,
                         ChainedRecordConverter converter) {
  // Preparation.
  engine::ResetStatus();
  const RebuildNames names = MakeRebuildNames(storeName);
  StartRebuildProgress(storeName, keyCount);
  Progress.chained = true;
  // A section shorter than the engine's shortest record holds no chain.
  if (oldRecordLength > kLongestSection || recordLength > kLongestSection ||
      oldRecordLength < static_cast<int32_t>(varrec::kMinSectionSize) || recordLength <= 0) {
    engine::Fail(engine::kRebuildLength);
    return;
  }
  const uint32_t oldLength = static_cast<uint32_t>(oldRecordLength);
  const uint32_t longest = std::max(oldLength, static_cast<uint32_t>(recordLength));
  if (longest > varrec::SectionBufferSize) {
    varrec::FreeSectionBuffer();
    if (!varrec::AllocSectionBuffer(static_cast<uint16_t>(longest))) {
      engine::Fail(engine::kRebuildNoMemory);
      return;
    }
  }
  if (!SetOldDataAside(names)) return;
  if (!OpenNewStore(names, recordLength, keyCount, keySpecs, &ChainedRebuildTarget)) return;

  RecordBuffers buffers(extraRoom);
  if (!buffers.Take(oldLength)) {
    FailUnfinished(&ChainedRebuildTarget, names, engine::kRebuildNoMemory);
    return;
  }

  // From here on every failure goes through the clean-up.
  RebuildReport report(names.report);
  engine::DosFile aside = engine::MakeDosFile(names.aside);
  auto cleanUp = [&](int16_t code) {
    engine::DosClose(aside);
    buffers.Give();
    report.Close();
    FailUnfinished(&ChainedRebuildTarget, names, code);
  };
  engine::DosOpen(aside, false, false);
  if (!engine::EngineOk) return cleanUp(engine::EngineError);
  // As in RebuildStore: the scan ends at the end of D._SA as it is now; a
  // file found shorter at the end of the copy was cut under the rebuild.
  const uint32_t asideSize = engine::DosFileSize(aside);
  if (!engine::EngineOk) return cleanUp(engine::EngineError);

  // Copy phase: the heads of the old file in file order. The scan never
  // looks at slot 0.
  ObservePhase(RebuildPhase::kCopy);
  StartCopyProgress(names.aside, oldLength);
  const uint16_t section = static_cast<uint16_t>(oldLength);
  engine::RecRef position = 0;
  // As in RebuildStore; the sections of each record follow one another, so
  // their numbers, and with them the links, are known before they are written.
  appdb::CopyRun run(ChainedRebuildTarget, DataFixMode);
  const varrec::SectionSink toRun = [&run](const uint8_t* section) {
    const engine::RecRef number = run.NextNumber();
    run.Add(section);
    return number;
  };
  // The heads read and the heads dumped, for the count of every slot.
  std::vector<engine::RecRef> heads;
  std::vector<engine::RecRef> unreadable;
  for (;;) {
    uint16_t length = 0;
    const engine::RecRef before = position;
    varrec::ScanChainedRecord(aside, section, &position, true, nullptr, &length,
                              varrec::kScanMostContinuations);
    StepProgress(position);
    if (!engine::EngineOk) {
      // Invariant: an unreadable record moves the scan to its head, after
      // the previous one; anything else is a failure of the scan itself.
      if ((engine::EngineError != engine::kVarRecordLayout &&
           engine::EngineError != engine::kShortRead) ||
          position <= before) {
        return cleanUp(engine::EngineError);
      }
      // The record at position cannot be read: dump its head slot and go on
      // after it. The new-record buffer holds at least one old slot. The
      // records before it reach the new data file before its dump.
      engine::ResetStatus();
      if (!run.Flush()) return cleanUp(engine::EngineError);
      engine::ReadAt(aside, varrec::SlotOffset(position, oldLength), oldLength,
                     buffers.newRecord());
      if (!engine::EngineOk) return cleanUp(engine::EngineError);
      if (!report.AddUnreadable(buffers.newRecord(), oldLength)) {
        return cleanUp(engine::EngineError);
      }
      ++Progress.unreadable;
      unreadable.push_back(position);
      continue;
    }
    if (length == 0) {
      const uint32_t sizeNow = engine::DosFileSize(aside);
      if (!engine::EngineOk) return cleanUp(engine::EngineError);
      if (sizeNow < asideSize) return cleanUp(engine::kShortRead);
      break;
    }
    if (length > buffers.oldSize() && !buffers.Grow(length)) {
      return cleanUp(engine::kRebuildNoMemory);
    }
    varrec::ScanChainedRecord(aside, section, &position, false, buffers.oldRecord(), &length,
                              varrec::kScanMostContinuations);
    if (!engine::EngineOk) return cleanUp(engine::EngineError);
    heads.push_back(position);
    if (converter(buffers.oldRecord(), buffers.newRecord(), &length)) {
      // Invariant: a converter never claims more than the new-record buffer.
      const uint32_t room = std::min(buffers.newSize(), varrec::kMaxChainedLength);
      if (length > room) length = static_cast<uint16_t>(room);
      if (run.NextNumber() != 0) {
        varrec::PutChainedRecord(ChainedRebuildTarget, buffers.newRecord(), length, toRun);
      } else {
        varrec::InsertChainedRecord(ChainedRebuildTarget, buffers.newRecord(), length);
      }
      if (!engine::EngineOk) return cleanUp(engine::EngineError);
    } else if (!engine::EngineOk) {
      return cleanUp(engine::EngineError);
    }
  }
  if (!run.Flush()) return cleanUp(engine::EngineError);
  // Every slot of D._SA accounted for; a count that cannot be made (a read
  // failing now) leaves the counts unknown, not the rebuild failed.
  Progress.slotsCounted = CountChainedSlots(aside, oldLength, heads, unreadable, &Progress.slots);
  engine::ResetStatus();

  // Hand-over, as in RebuildStore.
  if (!HandOver(ChainedRebuildTarget, aside)) return cleanUp(engine::EngineError);
  // Key phase: heads only; continuation sections and slots freed in this
  // phase do not start with four zero bytes. The highest record number
  // counts continuation sections too. Every record of the new file was
  // written by the copy phase and fits the new-record buffer.
  const auto chainLength = [&buffers](engine::RecRef r, uint32_t* length) {
    *length = varrec::ReadChainedRecord(ChainedRebuildTarget, r, buffers.newRecord());
    return engine::EngineOk;
  };
  if (!RunKeyPhase(ChainedRebuildTarget, keyCount, buffers.newRecord(), report,
                   varrec::RemoveChainedRecord, keyBuilder, chainLength)) {
    return cleanUp(engine::EngineError);
  }

  // End. The section buffer stays; the shutdown frees it.
  ObservePhase(RebuildPhase::kEnd);
  buffers.Give();
  report.Close();
  CloseNewStore(&ChainedRebuildTarget, names);
}

}  // namespace rekey
