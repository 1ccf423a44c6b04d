// The platform layer's program-wide state as one whole: ResetPlatformState
// puts every part of it back to its start values, as a fresh process has
// them, so that many runs' worth of work can follow one another in one
// process (the tests do). Each part is reset by a function in the file that
// holds it (state_parts below), beside its definition and its start value;
// a new program-wide variable of the layer gets its line there.
//
// Kept across the reset on purpose: the EMS page frame (reserved once and
// fixed for the whole process) and the read cache's count of file ids (an
// id is never given twice in a process).
#pragma once

namespace platform {

// Puts the platform layer back as a process starts it: the platform-call
// table, the transfer seam and its faults, every handle the emulated DOS
// opened (closed) and every handle it knows (forgotten), the read cache,
// the EMS manager (removed, faults and counts cleared), the interrupt
// vectors and character devices, the heap (its arena given back; the next
// use makes a fresh one), the exit chain and exit code, the pending text
// error, FileMode, the console's output state, the status line, the
// alternate screen and quiet keyboard (the terminal mode put back), and the
// signal rule (the dispositions found before it put back).
// REQUIRES: nothing above the platform layer still uses what it holds (the
// layers above are reset first).
void ResetPlatformState();

// The parts, each defined in the file that holds its state; only
// ResetPlatformState calls them.
namespace state_parts {
void ResetOpenFiles();       // dos_io.cc: the seam, the handles
void ResetReadCache();       // read_cache.cc
void ResetEmsManager();      // ems_manager.cc
void ResetDosTables();       // dos_calls.cc: vectors, devices (the call table: RestoreDosCalls)
void ResetHeapArena();       // heap.cc
void ResetExitChain();       // exit_chain.cc
void ResetPendingTextError();  // io_errors.cc
void ResetFileMode();        // record_file.cc
void ResetAlternateScreen();  // alternate_screen.cc
void ResetQuietKeyboard();   // quiet_keyboard.cc
void ResetSignalRule();      // signals.cc
}  // namespace state_parts

}  // namespace platform
