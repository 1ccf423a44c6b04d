// Translation of host errno values into DOS error numbers, in one place.
#pragma once

namespace platform {

// ENOENT -> 2 (3 when a directory of the path is missing; pass the path),
// ENOTDIR 3, EMFILE/ENFILE 4, EACCES/EPERM/EROFS/EISDIR 5, EBADF 6, EXDEV 17,
// EWOULDBLOCK (a lock held elsewhere) 32, EEXIST 80, else 31. ENOMEDIUM and
// ENXIO run the critical-error handler of vector 24h with "drive not ready"
// and answer 83 (fail on INT 24).
int DosErrorFromErrno(int error, const char* path = nullptr);

}  // namespace platform
