// The DOS file services of the host: one replaceable platform-call table for
// every service except seek, read and write, which go straight to the OS
// through a fault seam; and the directory commit the host needs. Every call answers a DOS error number (0 = success);
// host errno values are translated in exactly one place (dos_errors.cc).
#pragma once

#include <cstdint>
#include <string>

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

// Seek, read and write: straight to the OS. A 32-bit position at or beyond
// 4 GiB is refused with a general failure.
int DosSeekRaw(int16_t handle, int64_t offset, uint8_t origin, uint32_t* position);
int DosReadRaw(int16_t handle, void* buffer, uint16_t count, uint16_t* done);
// A count of 0 truncates (or extends) the file to the current position.
int DosWriteRaw(int16_t handle, const void* buffer, uint16_t count, uint16_t* done);

// The write seam: tests make the Nth write from now fail or come up short,
// once or for every write from then on, and count reads and writes.
struct IoSeam {
  enum class Fault { kNone, kFail, kShort, kStop };
  int64_t writesUntilFault = -1;  // -1: no fault armed; 0: the next write
  Fault fault = Fault::kNone;
  bool persistent = false;        // keep failing after the first fault
  int failError = kDosGeneralFailure;
  uint64_t reads = 0;             // read calls made
  uint64_t writes = 0;            // write calls made
  // Observer of every raw read/write (handle, count); may be null.
  void (*onRead)(int16_t handle, uint16_t count) = nullptr;
  void (*onWrite)(int16_t handle, uint16_t count) = nullptr;
  // Test hooks, each may be null. beforeTransfer may fail a seek, read or
  // write (answer a DOS error instead of kDosOk) or shorten it (lower
  // *count); beforeChange sees every write (count bytes of data at
  // position) and every cut (count 0: the file's length set to position)
  // just before it goes to the OS.
  enum class Transfer { kSeek, kRead, kWrite };
  int (*beforeTransfer)(Transfer transfer, int16_t handle, uint16_t* count) = nullptr;
  void (*beforeChange)(int16_t handle, int64_t position, const void* data,
                       uint32_t count) = nullptr;
};
extern IoSeam Seam;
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

// Resolves a DOS name for the host: "\" becomes "/", and a name that does not
// exist with its exact spelling is looked up case-insensitively in its
// directory. A name that matches nothing is returned as spelt.
std::string HostPath(const char* dosName);

}  // namespace platform
