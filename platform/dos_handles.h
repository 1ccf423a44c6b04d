// The emulated DOS's own record of its open handles: the file position of
// each handle, kept in user space (seeks cost no system call, and every
// transfer on a disk file is one positioned call at that position), shared
// by a handle and its duplicates as DOS shares one open file between them.
// The platform-call defaults tell it when a handle comes and goes.
#pragma once

#include <cstdint>

namespace platform {

// A handle was opened or created (position 0). A disk file's transfers are
// positioned and go through the read cache; pipes, terminals and devices
// take plain reads and writes. The answer is the DOS error of a handle
// whose kind of file the host cannot tell (nothing is noted then).
int NoteHandleOpened(int handle);
// `copy` duplicates `handle`: both share one position from now on.
void NoteHandleDuplicated(int handle, int copy);
// The handle is about to be closed: its held writes go out.
void NoteHandleClosing(int handle);
// The handle was closed.
void NoteHandleClosed(int handle);

}  // namespace platform
