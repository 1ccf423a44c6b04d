// Standard input, output and error at program start: a descriptor among 0-2
// that is closed is opened on /dev/null before anything else opens a file,
// so that no file of the program (the emulated expanded memory, a data file)
// takes the place of the console and receives its output or answers it.
#pragma once

namespace platform {

// REQUIRES: called first in main, before any file is opened.
void OpenMissingStandardStreams();

}  // namespace platform
