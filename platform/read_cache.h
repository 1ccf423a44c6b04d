// The read cache of the emulated DOS: the bytes of disk files the program
// has read (or written), kept in user space so that reading them again costs
// no system call. It is a write-through cache: every write goes to the OS
// first, in the program's order, and only the bytes the OS took are copied
// into the cache, so the OS always holds what the program wrote and the
// cache never holds anything the OS does not.
//
// Two kinds of room, both of a fixed size (never a copy of whole files):
//   - blocks of 16 KiB of any file, 512 of them (8 MiB), replaced by the
//     clock rule (a block read again since the hand last passed stays);
//   - one stream buffer of 256 KiB per file, for reads that go on where the
//     last read of the file ended, also past a block that held their start
//     (a file read from start to end fills it in large sequential pieces and
//     leaves the blocks to the pages that are read at random).
// A file whose writes are held (held_writes.h) is read through its own
// cache of units instead.
// A file is known by its device and inode, so that every handle open on it
// shares one view; its bytes leave the cache when its last handle closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class CachedFile;

// The cache's view of the disk file (device, inode); one per file while any
// handle on it is open.
std::shared_ptr<CachedFile> CachedFileOf(uint64_t device, uint64_t inode);

// Reads `count` bytes of the OS at `position` into `to`: the bytes read
// (fewer only at the end of the file) or a DOS error.
using HostFill = std::function<int(uint8_t* to, int64_t position, size_t count, size_t* got)>;

// Reads count bytes at position, from the cache where it holds them and
// through fill (which the cache may ask for more than count) where not.
// *done is fewer than count only at the end of the file.
int ReadThroughCache(CachedFile& file, uint8_t* bytes, int64_t position, size_t count,
                     size_t* done, const HostFill& fill);
// The OS took `count` bytes at position (after the write returned).
void NoteWritten(CachedFile& file, int64_t position, const uint8_t* bytes, size_t count);
// The OS cut (or extended) the file to `size`.
void NoteResized(CachedFile& file, int64_t size);

}  // namespace platform
