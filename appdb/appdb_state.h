// The application layer's program-wide state as one whole: ResetAppDbState
// puts it back to its start values, as a fresh process has them (the tests
// run many runs' worth of work in one process). Each file-local part is
// reset by a function in the file that holds it (state_parts below), beside
// its definition.
#pragma once

namespace appdb {

// The start-up settings and state and the shutdown's call table as at
// start, no recorded error, no message list, the exit-time byte clearing
// unarmed and out of the exit chain, no command line read, and the data
// directory's lock released. The message list's memory is the heap's, reset
// by the platform layer.
void ResetAppDbState();

// The parts, each defined in the file that holds its state; only
// ResetAppDbState calls them.
namespace state_parts {
void ResetStartUpState();       // startup.cc
void ResetExitFileReset();      // exit_file_reset.cc
void ReleaseDataDirectoryLock();  // data_directory_lock.cc
}  // namespace state_parts

}  // namespace appdb
