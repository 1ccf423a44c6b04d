// The records a key phase leaves out because a unique key of theirs is
// taken already. Each one's dump goes into the report at once; the report is
// committed once for a batch of them, and only then are the batch's records
// removed, in the order they were found (invariant 2 of rebuild_store.h).
//
// The files stay what removing each record right after its own commit would
// make: a duplicate of key 1 (the only kind the schema has) has no keys in
// any tree yet, so removing its record touches only the data file, whose
// removals keep their order; and every batch is removed before the next
// key's pass reads the records again, so nothing reads a removed slot in
// between. A duplicate of a later key must leave the earlier keys' trees
// too, which goes through the page pool: it is removed at once (after a
// commit of everything written before it), as before.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/record_store.h"
#include "rekey/rebuild_report.h"
#include "rekey/rebuild_store.h"

namespace rekey {

// Removes record r from a store (the fixed-length or the chained form).
using RecordRemover = void (*)(engine::RecordStore* store, engine::RecRef r);

// Duplicates whose dumps are committed with one commit of the report.
constexpr size_t kDuplicateBatch = 512;

class DuplicateRemovals {
 public:
  DuplicateRemovals(engine::RecordStore* target, RebuildReport& report, RecordRemover remover,
                    KeyBuilder keyBuilder)
      : target_(target), report_(report), remover_(remover), keyBuilder_(keyBuilder) {}

  // Leaves out the live record r (length bytes in record), whose key k (the
  // text key) is taken: dumps it and removes it, with its batch or (k > 1)
  // at once. False, with the status set, when the rebuild must end.
  bool LeaveOut(std::string_view key, int k, engine::RecRef r, const uint8_t* record,
                uint32_t length);

  // Commits the report and removes the records of the batch; before the
  // next key's pass and at the end of the key phase. False, with the status
  // set, on failure (the records not removed yet stay; the next run dumps
  // them again).
  bool Flush();

 private:
  engine::RecordStore* target_;
  RebuildReport& report_;
  RecordRemover remover_;
  KeyBuilder keyBuilder_;
  std::array<engine::RecRef, kDuplicateBatch> batch_{};
  size_t count_ = 0;
};

}  // namespace rekey
