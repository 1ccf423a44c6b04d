// The stores of running rebuilds left unfinished when the program stops in
// the middle of one: a rebuild's new data file carries NotClosed 1 on disk
// from the moment the store is opened until its final close succeeds, so
// that a partly copied or partly keyed store is refused (10010) by the
// application and by the activity step until a run completes. The byte
// itself is the engine's (MarkStoreNotClosed and the calls beside it in
// engine/engine.h).
#pragma once

namespace rekey {

// Before the program stops in the middle of a rebuild (a fix log that
// cannot be written): leaves the store of each running rebuild unfinished
// (engine::ReleaseStoreNotClosed).
void LeaveRebuildsUnfinished();

// Joins the exit chain (once) with a step that leaves the store of each
// running rebuild unfinished. An end the program did not plan for (the
// runtime's error report after a console write failed during a rebuild)
// runs the exit chain, whose engine step would otherwise close a partly
// built store normally. Joined after the database start-up, the step runs
// before the EMS heap's and the engine's steps.
void JoinRebuildExitStep();

}  // namespace rekey
