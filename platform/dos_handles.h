// The emulated DOS's own record of its open handles: the file position of
// each handle, kept in user space (seeks cost no system call, and every
// transfer on a disk file is one positioned call at that position), shared
// by a handle and its duplicates as DOS shares one open file between them.
// The platform-call defaults tell it when a handle comes and goes.
#pragma once

#include <cstdint>

namespace platform {

// A handle was opened or created (position 0). `seekable` is false for
// pipes, terminals and devices: they take plain reads and writes.
void NoteHandleOpened(int handle, bool seekable);
// `copy` duplicates `handle`: both share one position from now on.
void NoteHandleDuplicated(int handle, int copy);
// The handle was closed.
void NoteHandleClosed(int handle);

}  // namespace platform
