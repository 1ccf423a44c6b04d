// The DOS file services of the host: one replaceable platform-call table for
// every service except seek, read and write, which keep the file position in
// user space and go to the OS through one transfer seam; and the directory
// commit the host needs. Every call answers a DOS error number (0 = success);
// host errno values are translated in exactly one place (dos_errors.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/held_writes.h"

namespace platform {

// DOS error numbers the host produces.
constexpr int kDosOk = 0;
constexpr int kDosInvalidFunction = 1;
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosTooManyOpenFiles = 4;
constexpr int kDosAccessDenied = 5;
constexpr int kDosInvalidHandle = 6;
constexpr int kDosInvalidAccess = 12;
constexpr int kDosNotSameDevice = 17;
constexpr int kDosDriveNotReady = 21;
constexpr int kDosGeneralFailure = 31;
constexpr int kDosSharingViolation = 32;
constexpr int kDosFileExists = 80;
constexpr int kDosFailOnInt24 = 83;

// Open modes (DOS 3Dh, AL): access in bits 0-2, sharing in bits 4-6.
constexpr uint8_t kOpenRead = 0x00;
constexpr uint8_t kOpenWrite = 0x01;
constexpr uint8_t kOpenReadWrite = 0x02;
constexpr uint8_t kShareCompat = 0x00;
constexpr uint8_t kShareDenyAll = 0x10;
constexpr uint8_t kShareDenyWrite = 0x20;
constexpr uint8_t kShareDenyRead = 0x30;
constexpr uint8_t kShareDenyNone = 0x40;

// Seek origins (DOS 42h, AL).
constexpr uint8_t kSeekStart = 0;
constexpr uint8_t kSeekCurrent = 1;
constexpr uint8_t kSeekEnd = 2;

// IOCTL sub-functions (DOS 44h) the system uses.
constexpr uint8_t kIoctlGetDeviceInfo = 0x00;   // bit 7 set: a device
constexpr uint8_t kIoctlOutputStatus = 0x07;    // 0xFF ready, 0 not ready
constexpr uint8_t kIoctlHandleRemote = 0x0A;    // bit 15 set: remote

// One interrupt vector of the emulated DOS. `segment` points at the memory of
// the vector's segment (nil for a vector 0:0); the handler's first code byte
// is segment[offset] (0xCF is an IRET). `critical` is the host form of a
// critical-error handler (vector 24h): it gets the error information that DOS
// passes (low byte = error code) and answers the action (kInt24Fail, ...).
using CriticalErrorHandler = uint8_t (*)(uint16_t errorInfo);
constexpr uint8_t kInt24Ignore = 0;
constexpr uint8_t kInt24Retry = 1;
constexpr uint8_t kInt24Abort = 2;
constexpr uint8_t kInt24Fail = 3;

struct InterruptVector {
  const uint8_t* segment = nullptr;
  uint16_t offset = 0;
  CriticalErrorHandler critical = nullptr;
  bool IsNil() const { return segment == nullptr && critical == nullptr; }
};

// The platform-call table. Tests replace entries (see ScopedDosCall) to
// inject faults; RestoreDosCalls puts every default back.
struct DosCallTable {
  int (*create)(const char* name, int16_t* handle);          // 3Ch
  int (*open)(const char* name, uint8_t mode, int16_t* handle);  // 3Dh
  int (*close)(int16_t handle);                               // 3Eh
  int (*remove)(const char* name);                            // 41h
  int (*rename)(const char* from, const char* to);           // 56h, never replaces
  int (*getAttributes)(const char* name, uint16_t* attributes);  // 43h/00
  int (*duplicate)(int16_t handle, int16_t* copy);           // 45h
  int (*commit)(int16_t handle);                              // 68h
  int (*ioctl)(int16_t handle, uint8_t sub, uint16_t* value);  // 44h
  uint16_t (*version)();                  // 30h: major * 256 + minor
  InterruptVector (*getVector)(uint8_t number);               // 35h
  void (*setVector)(uint8_t number, InterruptVector vector);  // 25h
  // Not a DOS call: commits the entries (creates, renames, deletes) of the
  // directory that holds the file `name`, which on this host are durable
  // only once their directory is synced.
  int (*syncDirectory)(const char* name);
  int (*makeDirectory)(const char* name);                     // 39h
  // 36h: the bytes free for this program on the disk that holds `name` (a
  // file or directory that exists).
  int (*diskFree)(const char* name, uint64_t* bytes);
};

// Program-wide table, filled with the host defaults at program start.
extern DosCallTable DosCalls;
// The defaults (never changed).
const DosCallTable& DefaultDosCalls();
void RestoreDosCalls();

// Replaces one entry for the lifetime of the guard.
template <typename Fn>
class ScopedDosCall {
 public:
  ScopedDosCall(Fn DosCallTable::*entry, Fn replacement)
      : entry_(entry), saved_(DosCalls.*entry) {
    DosCalls.*entry = replacement;
  }
  ~ScopedDosCall() { DosCalls.*entry_ = saved_; }
  ScopedDosCall(const ScopedDosCall&) = delete;
  ScopedDosCall& operator=(const ScopedDosCall&) = delete;

 private:
  Fn DosCallTable::*entry_;
  Fn saved_;
};

// Seek, read and write. The position of a disk file's handle is kept in user
// space (shared with its duplicates), so a seek costs no system call; a pipe,
// terminal or device keeps the OS's own. A 32-bit position at or beyond
// 4 GiB is refused with a general failure.
int DosSeekRaw(int16_t handle, int64_t offset, uint8_t origin, uint32_t* position);
// Reads count bytes at the position: fewer only at the end of the file (or
// what a pipe or device has).
int DosReadRaw(int16_t handle, void* buffer, uint16_t count, uint16_t* done);
// The same read (the same call of the seam, faults included), for a reader
// that can take the bytes where they are: when the handle's writes are held
// and their cache holds the bytes in one piece, *bytes points at them there
// (valid until the next call of the emulated DOS) and buffer is left as it
// is; otherwise they are read into buffer and *bytes is buffer.
int DosReadRawInPlace(int16_t handle, void* buffer, uint16_t count, uint16_t* done,
                      const uint8_t** bytes);
// Writes count bytes at the position: fewer only when the disk is full. A
// count of 0 truncates (or extends) the file to the current position.
int DosWriteRaw(int16_t handle, const void* buffer, uint16_t count, uint16_t* done);

// The transfer seam. Every DosReadRaw and DosWriteRaw, and so every read and
// write of the emulated DOS (the engine's files, text files, files of
// records), passes through one function (Transfer in dos_io.cc), which in
// this order
//   1. counts the call (reads, writes) and tells onRead / onWrite; a test's
//      failCall may then answer a DOS error for it (nothing moved) or set
//      hostPieceLimit for it (every DosSeekRaw asks failCall as well);
//   2. for a write, takes the armed write fault: kFail answers failError and
//      moves nothing, kShort moves only half the bytes (a full disk), kStop
//      ends the process at once (exit code 137) with nothing of it written;
//   3. finds the handle's open file and position (an unknown handle fails
//      here, as the OS would);
//   4. tells onReadAt / onWriteAt (handle, position, bytes, count) of the
//      transfer about to be made (for a write, the bytes and count that go
//      to the OS; a count of 0 is the truncation to the position);
//   5. makes it: positioned calls of the OS (pread / pwrite) at the position,
//      call after call until every byte is moved, the file ends (a read of 0
//      bytes) or the disk is full; at most hostPieceLimit bytes per call
//      when a test sets one, as network and user-space file systems may. A
//      read of a disk file takes the bytes the read cache holds
//      (read_cache.h) without calling the OS; a write goes to the OS before
//      the call returns and then into the read cache (a file whose writes
//      are held, below, is read and written in its own cache);
//   6. moves the position on by the bytes moved.
// Nothing else reads or writes a file of the emulated DOS; a hook placed in
// steps 1-4 sees every transfer of the program in its order.
struct IoSeam {
  enum class Fault { kNone, kFail, kShort, kStop };
  int64_t writesUntilFault = -1;  // -1: no fault armed; 0: the next write
  Fault fault = Fault::kNone;
  bool persistent = false;        // keep failing after the first fault
  int failError = kDosGeneralFailure;
  uint64_t reads = 0;             // read calls made
  uint64_t writes = 0;            // write calls made
  // Observers of every raw read/write (handle, count); may be null.
  void (*onRead)(int16_t handle, uint16_t count) = nullptr;
  void (*onWrite)(int16_t handle, uint16_t count) = nullptr;
  // Observers of every transfer with its file position, just before the OS
  // is called (step 4); may be null.
  void (*onReadAt)(int16_t handle, uint32_t position, void* bytes, uint16_t count) = nullptr;
  void (*onWriteAt)(int16_t handle, uint32_t position, const void* bytes,
                    uint16_t count) = nullptr;
  // Observer of every change as it goes to the OS (may be null): count
  // bytes written at position (held writes when they are written out), or
  // with count 0 the file's length set to position. A power-loss model
  // records from here what the OS was given, and when.
  void (*onDiskWrite)(int16_t handle, int64_t position, const void* bytes,
                      size_t count) = nullptr;
  // The most bytes one call of the OS moves (0: no limit); tests set it to
  // model short reads and writes of the host.
  uint16_t hostPieceLimit = 0;
  // A test's fault hook (may be null): a DOS error it answers fails the
  // seek, read or write of count bytes at once; kNothingRead, answered for a
  // read, makes it read no byte without an error, as the OS answers at the
  // end of a file (a file cut short under the program, a failing file
  // system). kStat is the host's look at a file just opened or created
  // (what kind of file it is): a DOS error fails that open or create.
  enum class Call { kSeek, kRead, kWrite, kStat };
  static constexpr int kNothingRead = -1;
  int (*failCall)(Call call, int16_t handle, uint16_t count) = nullptr;
};
extern IoSeam Seam;
// Held writes (held_writes.h): only for a file that no later run reads before
// this run has finished it, the index file of a store that a rebuild holds
// marked not closed. From HoldWrites on, the handle's reads and writes pass
// the seam as every transfer does (steps 1-4, faults included) and are then
// made in a cache of the file's units (the layout tells how the file is cut
// into them; none: units of a fixed size); the writes reach the OS later,
// in file order: when the held room is full, at WriteOutHeldWrites (before
// a commit), at a cut, at the close, and at StopHoldingWrites, which reads
// and writes through again from then on. Reads and the end of the file
// through the handle see the held bytes. The answers are DOS errors;
// *diskFull tells that the disk took fewer bytes than the held writes had.
void HoldWrites(int16_t handle, const HeldLayout& layout = HeldLayout{});
int WriteOutHeldWrites(int16_t handle, bool* diskFull);
int StopHoldingWrites(int16_t handle, bool* diskFull);

// Arms a fault on the write that comes `after` writes from now (0 = next).
// kStop ends the process at once (exit code 137), as a power loss would.
void ArmWriteFault(int64_t after, IoSeam::Fault fault, bool persistent = false);
void DisarmWriteFault();

// Character devices of the emulated DOS (for instance "EMMXXXX0" while the
// emulated memory manager is installed). While a name is installed, opening
// it (in any directory spelling, case-insensitively) opens the device: IOCTL
// 4400h then reports bit 7 set, 4407h ready (FFh), 440Ah local (bit 15 clear).
void InstallCharDevice(const char* name);
void RemoveCharDevice(const char* name);

// The names in directory `name` (its entries but "." and ".."), in the
// order the host gives them (DOS 4Eh/4Fh with every attribute); an answer
// other than kDosOk when it cannot be read.
int DirectoryEntries(const char* name, std::vector<std::string>* entries);

// Resolves a DOS name for the host: "\" becomes "/", and a name that does not
// exist with its exact spelling is looked up case-insensitively in its
// directory. A name that matches nothing is returned as spelt.
std::string HostPath(const char* dosName);
// The names in the directory of dosName that equal its last component
// ignoring case (the exact spelling among them when it exists), sorted
// byte-wise; empty when there is none. On DOS they would all be one file.
std::vector<std::string> CaseVariants(const char* dosName);

}  // namespace platform
