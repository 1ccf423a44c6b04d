// The NotClosed byte of a store that a rebuild is making: the new data file
// carries byte 20 = 1 on disk from the moment the store is opened until its
// final close succeeds, so that a partly copied or partly keyed store is
// refused (10010) by the application and by the activity step until a run
// completes. A failure releases the store without the closing writes.
#pragma once

#include <string_view>

#include "engine/record_store.h"

namespace rekey {

// The value of the NotClosed byte (engine::inner::kNotClosedAt) while unfinished.
constexpr uint8_t kNotClosedSet = 1;

// Writes NotClosed 1 to the store's data file and commits it; the store
// counts as modified from now on. Reports through the status pair.
void MarkStoreUnfinished(engine::RecordStore* store);

// The hand-over flush: writes every pending index page, key header and the
// data header, with NotClosed kept at 1, and commits both files. Reports
// through the status pair.
void FlushStoreUnfinished(engine::RecordStore* store);

// After a failure: sets NotClosed 1 on disk and releases the store without
// the closing writes (its dirty pages are dropped); *handle is nil after.
// The status pair is left as the failure set it.
void LeaveStoreUnfinished(engine::RecordStore** handle);

// After a failure when no store is open: sets NotClosed 1 in the data file
// dataFileName, when it exists and holds a whole header. The status pair is
// left as it was.
void MarkDataFileUnfinished(std::string_view dataFileName);

// Before the program stops in the middle of a rebuild (a fix log that
// cannot be written): leaves the store of each running rebuild unfinished.
void LeaveRebuildsUnfinished();

// Joins the exit chain (once) with a step that leaves the store of each
// running rebuild unfinished. An end the program did not plan for (the
// runtime's error report after a console write failed during a rebuild)
// runs the exit chain, whose engine step would otherwise close a partly
// built store normally. Joined after the database start-up, the step runs
// before the EMS heap's and the engine's steps.
void JoinRebuildExitStep();

}  // namespace rekey
