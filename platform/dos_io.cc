// Seek, read and write of the emulated DOS: the file position of every handle
// kept in user space, every read and write made through one transfer seam
// (counted, observed, faults injected, then one positioned call of the OS for
// as long as the OS keeps moving bytes), a 32-bit file position.
#include "platform/dos_calls.h"
#include "platform/dos_handles.h"

#include "platform/dos_errors.h"
#include "platform/held_writes.h"
#include "platform/platform_state.h"
#include "platform/read_cache.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace platform {

IoSeam Seam;

namespace {

constexpr int64_t kPositionLimit = int64_t{1} << 32;  // first position refused
constexpr int kPowerLossExitCode = 137;

// One open file of the emulated DOS, shared by a handle and its duplicates.
// Only a disk file has its position here; pipes, terminals and devices keep
// the OS's own.
struct OpenFile {
  int64_t position = 0;
  bool seekable = true;  // a disk file: positioned transfers
  // The read cache's view of a disk file opened by the emulated DOS (nil for
  // a handle it took up from elsewhere).
  std::shared_ptr<CachedFile> cache;
  // While the handle's writes are held (HoldWrites): those not written out.
  std::unique_ptr<HeldWrites> held;
};

// Program-wide: the open file of each handle (indexed by the handle), nil
// for a handle the emulated DOS has not seen yet. Never destroyed, so that
// it outlives the read cache's users at the program's end.
std::vector<std::shared_ptr<OpenFile>>& OpenFiles = *new std::vector<std::shared_ptr<OpenFile>>;

// Program-wide: the handles the emulated DOS opened itself (created, opened
// or duplicated) and has not closed, each with the file it is open on, so
// that the reset closes these and nothing else. Never destroyed either.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};
std::map<int, FileIdentity>& DosOpened = *new std::map<int, FileIdentity>;

void NoteDosOpened(int handle, const struct stat& st) {
  DosOpened[handle] = FileIdentity{st.st_dev, st.st_ino};
}

std::shared_ptr<OpenFile>& EntryOf(int handle) {
  if (static_cast<size_t>(handle) >= OpenFiles.size()) OpenFiles.resize(handle + 1);
  return OpenFiles[handle];
}

// The open file of a handle. A handle opened outside the emulated DOS (a
// test's own descriptor) is taken up at its current position; nil with the
// DOS error when the handle is not open.
OpenFile* FileOf(int16_t handle, int* error) {
  if (handle < 0) {
    *error = kDosInvalidHandle;
    return nullptr;
  }
  std::shared_ptr<OpenFile>& entry = EntryOf(handle);
  if (entry == nullptr) {
    struct stat st;
    if (::fstat(handle, &st) != 0) {
      *error = DosErrorFromErrno(errno);
      return nullptr;
    }
    entry = std::make_shared<OpenFile>();
    entry->seekable = S_ISREG(st.st_mode);
    if (entry->seekable) {
      const off_t at = ::lseek(handle, 0, SEEK_CUR);
      entry->position = at < 0 ? 0 : at;
    }
  }
  return entry.get();
}

// The fault to apply to the write being made now (kNone for most).
IoSeam::Fault TakeWriteFault() {
  if (Seam.writesUntilFault < 0) return IoSeam::Fault::kNone;
  if (Seam.writesUntilFault > 0) {
    --Seam.writesUntilFault;
    return IoSeam::Fault::kNone;
  }
  const IoSeam::Fault fault = Seam.fault;
  if (!Seam.persistent) {
    Seam.writesUntilFault = -1;
    Seam.fault = IoSeam::Fault::kNone;
  }
  return fault;
}

// The error of a failed read or write: a handle that is open but not for
// this direction is access denied in DOS, not an invalid handle.
int TransferError(int16_t handle, int error) {
  if (error == EBADF && ::fcntl(handle, F_GETFL) != -1) return kDosAccessDenied;
  return DosErrorFromErrno(error);
}

// The bytes one call of the OS is given: all that is left, or at most the
// test's host piece limit.
size_t HostPiece(size_t left) {
  return Seam.hostPieceLimit == 0 ? left : std::min<size_t>(left, Seam.hostPieceLimit);
}

// Reads count bytes of a disk file at position: call after call until all
// are there or the file ends (a call that moves 0 bytes).
int HostReadAt(int16_t handle, uint8_t* to, int64_t position, size_t count, size_t* got) {
  size_t moved = 0;
  while (moved < count) {
    const ssize_t n = ::pread(handle, to + moved, HostPiece(count - moved), position + moved);
    if (n < 0) {
      if (errno == EINTR) continue;
      *got = moved;
      return TransferError(handle, errno);
    }
    if (n == 0) break;
    moved += static_cast<size_t>(n);
  }
  *got = moved;
  return kDosOk;
}

// Reads count bytes at the position: from a disk file through the read
// cache, fewer only at its end; a pipe or device gives what it has in one
// call. The answer is the DOS error of a failed call.
int HostRead(int16_t handle, const OpenFile& file, uint8_t* bytes, uint16_t count,
             uint16_t* done) {
  size_t moved = 0;
  int rc = kDosOk;
  if (file.cache != nullptr) {
    rc = ReadThroughCache(*file.cache, bytes, file.position, count, &moved,
                          [handle](uint8_t* to, int64_t position, size_t n, size_t* got) {
                            return HostReadAt(handle, to, position, n, got);
                          });
  } else if (file.seekable) {
    rc = HostReadAt(handle, bytes, file.position, count, &moved);
  } else {
    ssize_t n;
    do {
      n = ::read(handle, bytes, HostPiece(count));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return TransferError(handle, errno);
    moved = static_cast<size_t>(n);
  }
  if (rc != kDosOk) return rc;
  *done = static_cast<uint16_t>(moved);
  return kDosOk;
}

// Writes count bytes at position, call after call until all are written or
// the disk is full (a call that takes no byte, or ENOSPC: no error in DOS,
// the write just takes fewer bytes). Every byte the OS took goes into the
// read cache, a failed call or not.
int HostWriteAt(int16_t handle, const OpenFile& file, int64_t position, const uint8_t* bytes,
                size_t count, size_t* done) {
  size_t moved = 0;
  int rc = kDosOk;
  if (Seam.onDiskWrite != nullptr && count > 0) Seam.onDiskWrite(handle, position, bytes, count);
  while (moved < count) {
    const size_t piece = HostPiece(count - moved);
    const ssize_t n = file.seekable ? ::pwrite(handle, bytes + moved, piece, position + moved)
                                    : ::write(handle, bytes + moved, piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != ENOSPC && errno != EFBIG) rc = TransferError(handle, errno);
      break;
    }
    if (n == 0) break;
    moved += static_cast<size_t>(n);
  }
  if (file.cache != nullptr) NoteWritten(*file.cache, position, bytes, moved);
  *done = moved;
  return rc;
}

// A write of the program: held, or written through.
int HostWrite(int16_t handle, const OpenFile& file, const uint8_t* bytes, uint16_t count,
              uint16_t* done) {
  size_t moved = 0;
  int rc = kDosOk;
  if (file.held != nullptr) {
    bool diskFull = false;
    rc = file.held->Write(file.position, bytes, count, &diskFull);
    moved = diskFull ? 0 : count;
  } else {
    rc = HostWriteAt(handle, file, file.position, bytes, count, &moved);
  }
  *done = static_cast<uint16_t>(moved);
  return rc;
}

// Writes a handle's held writes out (none: nothing to do).
int WriteOut(OpenFile& file, bool* diskFull) {
  *diskFull = false;
  if (file.held == nullptr || !file.held->AnythingHeld()) return kDosOk;
  return file.held->WriteOut(diskFull);
}

// Sets a disk file's length at the OS to size.
int HostResize(int16_t handle, const OpenFile& file, int64_t size) {
  if (Seam.onDiskWrite != nullptr) Seam.onDiskWrite(handle, size, nullptr, 0);
  int rc;
  do {
    rc = ::ftruncate(handle, size);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return TransferError(handle, errno == EINVAL ? EBADF : errno);
  if (file.cache != nullptr) NoteResized(*file.cache, size);
  return kDosOk;
}

// A DOS write of 0 bytes sets the file's length to the position.
int HostTruncate(int16_t handle, OpenFile& file) {
  if (!file.seekable) return kDosOk;
  bool diskFull = false;
  int rc = WriteOut(file, &diskFull);
  if (rc != kDosOk) return rc;
  if (diskFull) return kDosGeneralFailure;
  rc = HostResize(handle, file, file.position);
  if (rc != kDosOk) return rc;
  if (file.held != nullptr) file.held->Cut(file.position);
  return kDosOk;
}

enum class Direction { kRead, kWrite };

// The transfer seam (see dos_calls.h): every read and write of the emulated
// DOS, and nothing else, passes here.
int Transfer(Direction direction, int16_t handle, void* buffer, uint16_t count,
             uint16_t* done, const uint8_t** inPlace = nullptr) {
  uint16_t length = count;
  if (direction == Direction::kRead) {
    ++Seam.reads;
    if (Seam.onRead != nullptr) Seam.onRead(handle, count);
  } else {
    ++Seam.writes;
    if (Seam.onWrite != nullptr) Seam.onWrite(handle, count);
    switch (TakeWriteFault()) {
      case IoSeam::Fault::kNone:
        break;
      case IoSeam::Fault::kFail:
        return Seam.failError;
      case IoSeam::Fault::kShort:
        length = count / 2;
        break;
      case IoSeam::Fault::kStop:
        _exit(kPowerLossExitCode);
    }
  }
  if (Seam.failCall != nullptr) {
    const int rc = Seam.failCall(
        direction == Direction::kRead ? IoSeam::Call::kRead : IoSeam::Call::kWrite, handle, count);
    if (rc == IoSeam::kNothingRead && direction == Direction::kRead) {
      if (done != nullptr) *done = 0;
      return kDosOk;
    }
    if (rc != kDosOk) return rc;
  }
  int error = kDosOk;
  OpenFile* file = FileOf(handle, &error);
  if (file == nullptr) return error;
  const uint32_t position = static_cast<uint32_t>(file->position);
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  uint16_t moved = 0;
  if (direction == Direction::kRead) {
    if (Seam.onReadAt != nullptr) Seam.onReadAt(handle, position, bytes, count);
    const uint8_t* at = inPlace != nullptr && file->held != nullptr
                            ? file->held->View(file->position, count)
                            : nullptr;
    if (inPlace != nullptr) *inPlace = at != nullptr ? at : bytes;
    if (at != nullptr) {
      moved = count;
    } else if (file->held != nullptr) {
      size_t seen = 0;
      error = file->held->Read(file->position, bytes, count, &seen);
      moved = static_cast<uint16_t>(seen);
    } else {
      error = HostRead(handle, *file, bytes, count, &moved);
    }
  } else {
    // The file position after the write must stay a 32-bit one.
    if (count > 0 && file->position + count >= kPositionLimit) return kDosGeneralFailure;
    if (Seam.onWriteAt != nullptr) Seam.onWriteAt(handle, position, bytes, length);
    error = count == 0 ? HostTruncate(handle, *file)
                       : HostWrite(handle, *file, bytes, length, &moved);
  }
  if (error != kDosOk) return error;
  if (file->seekable) file->position += moved;
  if (done != nullptr) *done = moved;
  return kDosOk;
}

}  // namespace

int NoteHandleOpened(int handle) {
  if (handle < 0) return kDosInvalidHandle;
  if (Seam.failCall != nullptr) {
    const int rc = Seam.failCall(IoSeam::Call::kStat, static_cast<int16_t>(handle), 0);
    if (rc != kDosOk) return rc;
  }
  struct stat st;
  if (::fstat(handle, &st) != 0) return DosErrorFromErrno(errno);
  std::shared_ptr<OpenFile>& entry = EntryOf(handle);
  entry = std::make_shared<OpenFile>();
  entry->seekable = S_ISREG(st.st_mode);
  if (entry->seekable) entry->cache = CachedFileOf(st.st_dev, st.st_ino);
  NoteDosOpened(handle, st);
  return kDosOk;
}

void NoteHandleDuplicated(int handle, int copy) {
  if (handle < 0 || copy < 0) return;
  int error = kDosOk;
  if (FileOf(static_cast<int16_t>(handle), &error) == nullptr) return;
  // Taken before the copy's entry is made: making it may grow the table and
  // move the handle's entry.
  const std::shared_ptr<OpenFile> shared = EntryOf(handle);
  EntryOf(copy) = shared;
  struct stat st;
  if (::fstat(copy, &st) == 0) NoteDosOpened(copy, st);
}

void NoteHandleClosing(int handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= OpenFiles.size()) return;
  if (OpenFiles[handle] == nullptr) return;
  bool diskFull = false;
  WriteOut(*OpenFiles[handle], &diskFull);
}

void NoteHandleClosed(int handle) {
  if (handle >= 0 && static_cast<size_t>(handle) < OpenFiles.size()) OpenFiles[handle].reset();
  DosOpened.erase(handle);
}

// The seam as at start, and no handle known: every handle the emulated DOS
// opened and left open is closed (one that is no longer open on its file is
// left alone), writes still held are dropped as a kill drops them, and the
// read cache's views of the files go with their handles.
void state_parts::ResetOpenFiles() {
  Seam = IoSeam{};
  for (const auto& [handle, identity] : DosOpened) {
    struct stat st;
    if (::fstat(handle, &st) == 0 && st.st_dev == identity.device &&
        st.st_ino == identity.inode) {
      ::close(handle);
    }
  }
  DosOpened.clear();
  OpenFiles.clear();
}

void HoldWrites(int16_t handle, const HeldLayout& layout) {
  int error = kDosOk;
  OpenFile* file = FileOf(handle, &error);
  if (file == nullptr || !file->seekable || file->held != nullptr) return;
  struct stat st;
  if (::fstat(handle, &st) != 0) return;
  // The held file's units are read from the OS directly: the cache of the
  // held file holds them, and the read cache's blocks are left to others.
  HeldWrites::Host host;
  host.read = [handle](int64_t position, uint8_t* to, size_t count, size_t* got) {
    return HostReadAt(handle, to, position, count, got);
  };
  host.write = [handle, file](int64_t position, const uint8_t* bytes, size_t count,
                              size_t* moved) {
    return HostWriteAt(handle, *file, position, bytes, count, moved);
  };
  host.resize = [handle, file](int64_t size) { return HostResize(handle, *file, size); };
  file->held = std::make_unique<HeldWrites>(std::move(host), layout, st.st_size);
}

int WriteOutHeldWrites(int16_t handle, bool* diskFull) {
  *diskFull = false;
  int error = kDosOk;
  OpenFile* file = FileOf(handle, &error);
  return file == nullptr ? error : WriteOut(*file, diskFull);
}

int StopHoldingWrites(int16_t handle, bool* diskFull) {
  *diskFull = false;
  int error = kDosOk;
  OpenFile* file = FileOf(handle, &error);
  if (file == nullptr) return error;
  error = WriteOut(*file, diskFull);
  file->held.reset();
  return error;
}

void ArmWriteFault(int64_t after, IoSeam::Fault fault, bool persistent) {
  Seam.writesUntilFault = after < 0 ? -1 : after;
  Seam.fault = fault;
  Seam.persistent = persistent;
}

void DisarmWriteFault() {
  Seam.writesUntilFault = -1;
  Seam.fault = IoSeam::Fault::kNone;
  Seam.persistent = false;
}

namespace {

// A pipe, terminal or device keeps the OS's own position (none for a pipe).
int KernelSeek(int16_t handle, int64_t offset, uint8_t origin, int64_t* target) {
  int64_t base = 0;
  if (origin == kSeekCurrent) {
    base = ::lseek(handle, 0, SEEK_CUR);
    if (base < 0) return DosErrorFromErrno(errno);
  }
  *target = base + offset;
  if (*target < 0 || *target >= kPositionLimit) return kDosGeneralFailure;
  if (::lseek(handle, *target, SEEK_SET) < 0) return DosErrorFromErrno(errno);
  return kDosOk;
}

}  // namespace

int DosSeekRaw(int16_t handle, int64_t offset, uint8_t origin, uint32_t* position) {
  if (Seam.failCall != nullptr) {
    const int rc = Seam.failCall(IoSeam::Call::kSeek, handle, 0);
    if (rc != kDosOk) return rc;
  }
  if (origin != kSeekStart && origin != kSeekCurrent && origin != kSeekEnd) {
    return handle < 0 ? kDosInvalidHandle : kDosInvalidFunction;
  }
  int error = kDosOk;
  OpenFile* file = FileOf(handle, &error);
  if (file == nullptr) return error;
  int64_t target = 0;
  if (!file->seekable) {
    // The end of anything but a disk file is its start.
    error = KernelSeek(handle, offset, origin == kSeekEnd ? kSeekStart : origin, &target);
    if (error != kDosOk) return error;
  } else {
    int64_t base = 0;
    if (origin == kSeekCurrent) base = file->position;
    if (origin == kSeekEnd) {
      if (file->held != nullptr) {
        // No other program writes a file whose writes are held.
        base = file->held->end();
      } else {
        struct stat st;
        if (::fstat(handle, &st) != 0) return DosErrorFromErrno(errno);
        base = st.st_size;
      }
    }
    target = base + offset;
    if (target < 0 || target >= kPositionLimit) return kDosGeneralFailure;
    file->position = target;
  }
  if (position != nullptr) *position = static_cast<uint32_t>(target);
  return kDosOk;
}

int DosReadRaw(int16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  return Transfer(Direction::kRead, handle, buffer, count, done);
}

int DosReadRawInPlace(int16_t handle, void* buffer, uint16_t count, uint16_t* done,
                      const uint8_t** bytes) {
  *bytes = static_cast<const uint8_t*>(buffer);
  return Transfer(Direction::kRead, handle, buffer, count, done, bytes);
}

int DosWriteRaw(int16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  return Transfer(Direction::kWrite, handle, const_cast<void*>(buffer), count, done);
}

}  // namespace platform
