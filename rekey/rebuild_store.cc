// RebuildStore: the rebuild of a store of fixed-length records (files, states
// and invariants in rebuild_store.h), the shared skeleton (rebuild_skeleton.h)
// over the slots of the set-aside file.
#include "rekey/rebuild_store.h"

#include "appdb/copy_run.h"
#include "appdb/heap_buffer.h"
#include "engine/dos_file.h"
#include "engine/engine.h"
#include "engine/status.h"
#include "rekey/rebuild_context.h"
#include "rekey/rebuild_progress.h"
#include "rekey/rebuild_report.h"
#include "rekey/rebuild_skeleton.h"
#include "rekey/rebuild_steps.h"
#include "rekey/slot_census.h"

namespace rekey {

engine::RecordStore* RebuildTarget = nullptr;
void (*RebuildPhaseObserver)(RebuildPhase phase) = nullptr;

namespace {

// The copy source of a store of fixed-length records: every slot of D._SA
// after its header slot, in file order, through the converter into the new
// data file; a partial last slot is lost. Convert is called as
// convert(oldRecord, newRecord, oldLength, context).
template <typename Convert>
class FixedCopySource {
 public:
  static constexpr bool kChained = false;
  static constexpr RecordRemover kRemover = engine::RemoveRecord;
  static engine::RecordStore** Target() { return &RebuildTarget; }

  FixedCopySource(int32_t recordLength, int32_t oldRecordLength, Convert convert)
      : recordLength_(recordLength), oldRecordLength_(oldRecordLength), convert_(convert) {}

  bool LengthsAllowed() const {
    return oldRecordLength_ <= kLongestRebuildRecord && recordLength_ <= kLongestRebuildRecord &&
           oldRecordLength_ > 0 && recordLength_ > 0;
  }
  bool MakeRoom() const { return true; }
  int32_t recordLength() const { return recordLength_; }
  uint32_t oldLength() const { return static_cast<uint32_t>(oldRecordLength_); }
  uint32_t newLength() const { return static_cast<uint32_t>(recordLength_); }

  bool TakeBuffers() {
    if (oldRecord_.Take(oldLength()) && newRecord_.Take(newLength())) return true;
    oldRecord_.Give();
    return false;
  }
  void GiveBuffers() {
    oldRecord_.Give();
    newRecord_.Give();
  }
  uint8_t* NewRecord() const { return newRecord_.data(); }

  // The size D._SA has now tells how many slots it holds: a read that comes
  // back short before the last of them is a failed read, never the end of
  // the old data (D._SA goes only once every slot was read). The old header
  // slot is read and ignored but for its free chain (for the count of the
  // slots): a damaged or not-closed old header does not stop the rebuild.
  bool OpenAside(engine::DosFile& aside) {
    const uint32_t asideSize = engine::DosFileSize(aside);
    if (engine::EngineOk) engine::DosSeek(aside, 0);
    if (!engine::EngineOk) return false;
    slots_ = asideSize / oldLength();
    engine::DosReadExact(aside, oldRecord_.data(), static_cast<uint16_t>(oldLength()));
    if (!engine::EngineOk) return false;
    freeHead_ = OldFreeHead(oldRecord_.data(), oldLength());
    return true;
  }

  CopyFailure Copy(engine::DosFile& aside, RebuildReport& /*report*/, appdb::CopyRun& run,
                   const RebuildContext& context) {
    FixedSlotCensus census;
    for (int64_t slot = 1; slot < slots_; ++slot) {
      engine::DosReadExact(aside, oldRecord_.data(), static_cast<uint16_t>(oldLength()));
      if (!engine::EngineOk) return engine::EngineError;
      const bool accepted =
          convert_(oldRecord_.data(), newRecord_.data(), oldLength(), context);
      if (!accepted && !engine::EngineOk) return engine::EngineError;
      census.Note(oldRecord_.data(), !accepted);
      if (accepted && !run.Add(newRecord_.data())) return engine::EngineError;
      engine::ResetStatus();
      StepProgress(slot);
    }
    if (!run.Flush()) return engine::EngineError;
    Progress.slots = census.Count(freeHead_);
    Progress.slotsCounted = true;
    return std::nullopt;
  }

  // Every record of the new file has the new length.
  bool RecordLength(engine::RecordStore* /*target*/, engine::RecRef /*r*/,
                    uint32_t* length) const {
    *length = newLength();
    return true;
  }

 private:
  int32_t recordLength_;
  int32_t oldRecordLength_;
  Convert convert_;
  appdb::HeapBuffer oldRecord_;
  appdb::HeapBuffer newRecord_;
  int64_t slots_ = 0;      // the whole slots of D._SA, its header slot included
  int32_t freeHead_ = 0;   // the old header's free chain
};

template <typename Convert>
void RebuildWith(std::string_view storeName, int32_t recordLength, uint16_t keyCount,
                 const engine::KeySpec* keySpecs, int32_t oldRecordLength, KeyBuilder keyBuilder,
                 Convert convert) {
  FixedCopySource<Convert> source(recordLength, oldRecordLength, convert);
  RunRebuild(storeName, keyCount, keySpecs, keyBuilder, source);
}

}  // namespace

void RebuildStore(std::string_view storeName, int32_t recordLength, uint16_t keyCount,
                  const engine::KeySpec* keySpecs, int32_t oldRecordLength,
                  KeyBuilder keyBuilder, RecordConverter converter) {
  RebuildWith(storeName, recordLength, keyCount, keySpecs, oldRecordLength, keyBuilder,
              converter);
}

void RebuildStore(std::string_view storeName, int32_t recordLength, uint16_t keyCount,
                  const engine::KeySpec* keySpecs, int32_t oldRecordLength,
                  KeyBuilder keyBuilder, PlainRecordConverter converter) {
  const auto convert = [converter](const uint8_t* oldRecord, uint8_t* newRecord,
                                   uint32_t oldLength, const RebuildContext&) {
    return converter(oldRecord, newRecord, oldLength);
  };
  RebuildWith(storeName, recordLength, keyCount, keySpecs, oldRecordLength, keyBuilder,
              convert);
}

}  // namespace rekey
