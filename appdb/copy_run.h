// CopyRun: the records a program adds to a data file one after the other
// (a rebuild's copy phase, an import) and has not yet handed to the engine,
// appended in runs of up to kCopyRunBytes (one engine::AppendRecords call,
// one positioned transfer) instead of one insertion each.
//
// In a rebuild, the copy phase writes nothing else to the new data file, so the file
// sees the same bytes at the same offsets in the same order as with one
// insertion per record; only fewer, larger writes. A run waits in memory
// only until it is full, until the caller writes anything else to a file
// (an unreadable record's dump: Flush first), or until the hand-over; a
// kill or a failure before then loses records the next run copies anew
// from the set-aside file, as it does after any stop in the copy phase.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/record_store.h"

namespace appdb {

// The most bytes of records a run holds (at least one record).
constexpr uint32_t kCopyRunBytes = 256 * 1024;

class CopyRun {
 public:
  // oneByOne: every record goes to the engine at once (a converter that
  // writes other files between records keeps their order with the data
  // file's writes).
  CopyRun(engine::RecordStore* store, bool oneByOne);
  ~CopyRun() = default;
  CopyRun(const CopyRun&) = delete;
  CopyRun& operator=(const CopyRun&) = delete;

  // The number the next record added will get; 0 when unknown (the store
  // does not append, or the run is one by one): the caller then inserts
  // its records itself.
  engine::RecRef NextNumber() const;
  // Adds one record of the store's record length; true, or false with the
  // status set when the run it completed could not be written.
  bool Add(const uint8_t* record);
  // Hands the records held to the engine; true, or false with the status.
  bool Flush();

 private:
  engine::RecordStore* store_;
  uint32_t length_;
  uint32_t capacity_;
  engine::RecRef next_;  // the number of the first record held; 0 unknown
  uint32_t held_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace appdb
