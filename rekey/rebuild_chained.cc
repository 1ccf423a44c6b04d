// RebuildChainedStore: the rebuild of a store of chained records (see
// rebuild_chained.h and, for files, states and invariants, rebuild_store.h),
// the shared skeleton (rebuild_skeleton.h) over the raw scan of the
// set-aside file.
#include "rekey/rebuild_chained.h"

#include <algorithm>
#include <vector>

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

// The copy source of a store of chained records: the heads the raw scan
// finds in D._SA, in file order (the scan never looks at slot 0), each
// record through the converter into the new data file as a chain of its
// own. Convert is called as convert(oldRecord, newRecord, &length, context).
template <typename Convert>
class ChainedCopySource {
 public:
  static constexpr bool kChained = true;
  static constexpr RecordRemover kRemover = varrec::RemoveChainedRecord;
  static engine::RecordStore** Target() { return &ChainedRebuildTarget; }

  ChainedCopySource(int32_t recordLength, int32_t oldRecordLength, uint16_t extraRoom,
                    Convert convert)
      : recordLength_(recordLength),
        oldRecordLength_(oldRecordLength),
        convert_(convert),
        buffers_(extraRoom) {}

  // A section shorter than the engine's shortest record holds no chain.
  bool LengthsAllowed() const {
    return oldRecordLength_ <= kLongestSection && recordLength_ <= kLongestSection &&
           oldRecordLength_ >= static_cast<int32_t>(varrec::kMinSectionSize) &&
           recordLength_ > 0;
  }
  // The section buffer holds a section of either file.
  bool MakeRoom() const {
    const uint32_t longest = std::max(oldLength(), static_cast<uint32_t>(recordLength_));
    if (longest <= varrec::SectionBufferSize) return true;
    varrec::FreeSectionBuffer();
    if (varrec::AllocSectionBuffer(static_cast<uint16_t>(longest))) return true;
    engine::Fail(engine::kRebuildNoMemory);
    return false;
  }
  int32_t recordLength() const { return recordLength_; }
  uint32_t oldLength() const { return static_cast<uint32_t>(oldRecordLength_); }

  bool TakeBuffers() { return buffers_.Take(oldLength()); }
  void GiveBuffers() { buffers_.Give(); }
  uint8_t* NewRecord() const { return buffers_.newRecord(); }

  // As for fixed-length records: the scan ends at the end of D._SA as it is
  // now; a file found shorter at the end of the copy was cut under the
  // rebuild.
  bool OpenAside(engine::DosFile& aside) {
    asideSize_ = engine::DosFileSize(aside);
    return engine::EngineOk;
  }

  CopyFailure Copy(engine::DosFile& aside, RebuildReport& report, appdb::CopyRun& run,
                   const RebuildContext& context) {
    engine::RecRef position = 0;
    // The sections of each record follow one another, so their numbers, and
    // with them the links, are known before they are written.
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
      varrec::ScanChainedRecord(aside, section(), &position, true, nullptr, &length,
                                varrec::kScanMostContinuations);
      StepProgress(position);
      if (!engine::EngineOk) {
        // Invariant: an unreadable record moves the scan to its head, after
        // the previous one; anything else is a failure of the scan itself.
        if ((engine::EngineError != engine::kVarRecordLayout &&
             engine::EngineError != engine::kShortRead) ||
            position <= before) {
          return engine::EngineError;
        }
        if (CopyFailure failure = DumpUnreadable(aside, position, report, run)) return failure;
        unreadable.push_back(position);
        continue;
      }
      if (length == 0) {
        const uint32_t sizeNow = engine::DosFileSize(aside);
        if (!engine::EngineOk) return engine::EngineError;
        if (sizeNow < asideSize_) return engine::kShortRead;
        break;
      }
      if (CopyFailure failure = CopyRecord(aside, &position, length, run, toRun, context)) {
        return failure;
      }
      heads.push_back(position);
    }
    if (!run.Flush()) return engine::EngineError;
    // Every slot of D._SA accounted for; a count that cannot be made (a
    // read failing now) leaves the counts unknown, not the rebuild failed.
    Progress.slotsCounted =
        CountChainedSlots(aside, oldLength(), heads, unreadable, &Progress.slots);
    engine::ResetStatus();
    return std::nullopt;
  }

  // Heads only come here; continuation sections and slots freed in the key
  // phase do not start with four zero bytes. Every record of the new file
  // was written by the copy phase and fits the new-record buffer.
  bool RecordLength(engine::RecordStore* target, engine::RecRef r, uint32_t* length) const {
    *length = varrec::ReadChainedRecord(target, r, buffers_.newRecord());
    return engine::EngineOk;
  }

 private:
  uint16_t section() const { return static_cast<uint16_t>(oldRecordLength_); }

  // The record at position cannot be read: its head slot is dumped and the
  // scan goes on after it. The new-record buffer holds at least one old
  // slot. The records before it reach the new data file before its dump.
  CopyFailure DumpUnreadable(engine::DosFile& aside, engine::RecRef position,
                             RebuildReport& report, appdb::CopyRun& run) {
    engine::ResetStatus();
    if (!run.Flush()) return engine::EngineError;
    engine::ReadAt(aside, varrec::SlotOffset(position, oldLength()), oldLength(),
                   buffers_.newRecord());
    if (!engine::EngineOk) return engine::EngineError;
    if (!report.AddUnreadable(buffers_.newRecord(), oldLength())) return engine::EngineError;
    ++Progress.unreadable;
    return std::nullopt;
  }

  // The record of length bytes whose head the scan found after *position:
  // read whole into the grown buffers (the scan moves *position to its
  // head), converted, and added when the converter accepts it: through run
  // (toRun) when it appends, else inserted.
  CopyFailure CopyRecord(engine::DosFile& aside, engine::RecRef* position, uint16_t length,
                         appdb::CopyRun& run, const varrec::SectionSink& toRun,
                         const RebuildContext& context) {
    if (length > buffers_.oldSize() && !buffers_.Grow(length)) return engine::kRebuildNoMemory;
    varrec::ScanChainedRecord(aside, section(), position, false, buffers_.oldRecord(), &length,
                              varrec::kScanMostContinuations);
    if (!engine::EngineOk) return engine::EngineError;
    if (!convert_(buffers_.oldRecord(), buffers_.newRecord(), &length, context)) {
      if (!engine::EngineOk) return engine::EngineError;
      return std::nullopt;
    }
    // Invariant: a converter never claims more than the new-record buffer.
    const uint32_t room = std::min(buffers_.newSize(), varrec::kMaxChainedLength);
    if (length > room) length = static_cast<uint16_t>(room);
    if (run.NextNumber() != 0) {
      varrec::PutChainedRecord(context.target, buffers_.newRecord(), length, toRun);
    } else {
      varrec::InsertChainedRecord(context.target, buffers_.newRecord(), length);
    }
    if (!engine::EngineOk) return engine::EngineError;
    return std::nullopt;
  }

  int32_t recordLength_;
  int32_t oldRecordLength_;
  Convert convert_;
  RecordBuffers buffers_;
  uint32_t asideSize_ = 0;  // D._SA's size as the copy begins
};

template <typename Convert>
void RebuildChainedWith(std::string_view storeName, int32_t recordLength, uint16_t keyCount,
                        const engine::KeySpec* keySpecs, int32_t oldRecordLength,
                        uint16_t extraRoom, KeyBuilder keyBuilder, Convert convert) {
  ChainedCopySource<Convert> source(recordLength, oldRecordLength, extraRoom, convert);
  RunRebuild(storeName, keyCount, keySpecs, keyBuilder, source);
}

}  // namespace

void RebuildChainedStore(std::string_view storeName, int32_t recordLength,
                         uint16_t keyCount, const engine::KeySpec* keySpecs,
                         int32_t oldRecordLength, uint16_t extraRoom, KeyBuilder keyBuilder,
                         ChainedRecordConverter converter) {
  RebuildChainedWith(storeName, recordLength, keyCount, keySpecs, oldRecordLength, extraRoom,
                     keyBuilder, converter);
}

void RebuildChainedStore(std::string_view storeName, int32_t recordLength,
                         uint16_t keyCount, const engine::KeySpec* keySpecs,
                         int32_t oldRecordLength, uint16_t extraRoom, KeyBuilder keyBuilder,
                         PlainChainedRecordConverter converter) {
  const auto convert = [converter](uint8_t* oldRecord, uint8_t* newRecord, uint16_t* length,
                                   const RebuildContext&) {
    return converter(oldRecord, newRecord, length);
  };
  RebuildChainedWith(storeName, recordLength, keyCount, keySpecs, oldRecordLength, extraRoom,
                     keyBuilder, convert);
}

}  // namespace rekey
