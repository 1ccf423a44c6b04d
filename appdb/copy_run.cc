// CopyRun: runs of converted records for the new data file (copy_run.h).
#include "appdb/copy_run.h"

#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "engine/status.h"

namespace appdb {

CopyRun::CopyRun(engine::RecordStore* store, bool oneByOne)
    : store_(store),
      length_(engine::RecordLength(store)),
      capacity_(oneByOne || length_ == 0 ? 1 : std::max<uint32_t>(1, kCopyRunBytes / length_)),
      next_(oneByOne ? 0 : engine::NextAppendedRecord(store)) {
  bytes_.resize(static_cast<size_t>(capacity_) * length_);
}

engine::RecRef CopyRun::NextNumber() const {
  return next_ == 0 ? 0 : next_ + static_cast<engine::RecRef>(held_);
}

bool CopyRun::Add(const uint8_t* record) {
  std::memcpy(bytes_.data() + static_cast<size_t>(held_) * length_, record, length_);
  ++held_;
  if (held_ < capacity_) return true;
  return Flush();
}

bool CopyRun::Flush() {
  if (held_ == 0) return true;
  engine::RecRef first = 0;
  engine::AppendRecords(store_, static_cast<int32_t>(held_), bytes_.data(), &first);
  if (!engine::EngineOk) return false;
  // Nothing else inserts while the run lives: the next number follows on.
  if (next_ != 0) next_ = engine::NextAppendedRecord(store_);
  held_ = 0;
  return true;
}

}  // namespace appdb
