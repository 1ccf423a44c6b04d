// RebuildContext: what the record converters and the key phase of one
// rebuild work with, handed to them by the rebuild instead of read from
// program-wide variables: the store being written, the phase the rebuild is
// in, and the run's settings and customer store as the rebuild began.
//
// A converter runs in the copy phase only, and in that phase the new store
// holds records but no keys: every key is built from the new data file
// after the hand-over (rebuild_store.h). A look-up of a record's unique key
// in the store being written could therefore find nothing while a
// converter runs; KeyedTarget() says so: it is nil in the copy phase (and
// outside a rebuild), and a converter looks a key up in the new store only
// when it is not. Duplicates of a unique key are found by the key phase and
// dumped into the rebuild report.
#pragma once

#include "engine/record_store.h"

namespace rekey {

// The phases of a rebuild, in their order.
enum class RebuildPhase { kCopy, kHandOver, kKeys, kEnd };

struct RebuildContext {
  engine::RecordStore* target = nullptr;  // the new store; nil outside a rebuild
  RebuildPhase phase = RebuildPhase::kCopy;
  bool dataFixMode = false;   // DataFixMode: the converters check and log records
  bool addEmptyKeys = true;   // AddEmptyKeys: an empty key is added too
  engine::RecordStore* customers = nullptr;  // CustomerStore, for the activity checks

  // The new store once it has keys to look up (the key phase on); nil before.
  engine::RecordStore* KeyedTarget() const {
    return phase == RebuildPhase::kCopy ? nullptr : target;
  }
};

// The context of a rebuild of target as its copy phase begins, with the
// run's settings and customer store as they are now; nil target: a
// converter called outside a rebuild.
RebuildContext BeginRebuildContext(engine::RecordStore* target);

// The context of a converter called outside a rebuild (a check of one
// record): no store being written.
inline RebuildContext NoRebuild() { return BeginRebuildContext(nullptr); }

}  // namespace rekey
