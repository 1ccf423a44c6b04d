// The engine's DOS file services: each DOS call on a DosFile, followed by
// the critical-error test, with the DOS error numbers turned into status
// codes by one small table per service; the flush that works on every DOS
// version; and the critical-error trap.
#include "engine/dos_file.h"

#include "engine/guards.h"
#include "engine/status.h"
#include "platform/dos_calls.h"
#include "platform/io_errors.h"

namespace engine {

namespace {

constexpr uint16_t kCriticalDriveNotReady = 2;
constexpr uint8_t kAccessRead = platform::kOpenRead;
constexpr uint8_t kAccessReadWrite = platform::kOpenReadWrite;
constexpr uint8_t kShareDenyNone = platform::kShareDenyNone;

// One row of a service's error table: DOS error -> status code.
struct ErrorMapping {
  int dosError;
  int16_t code;
};

template <size_t N>
int16_t MapError(int dosError, const ErrorMapping (&table)[N]) {
  for (const ErrorMapping& row : table) {
    if (row.dosError == dosError) return row.code;
  }
  return kDosFailure;
}

constexpr ErrorMapping kCreateErrors[] = {{3, kPathNotFound}, {4, kTooManyFiles}};
constexpr ErrorMapping kOpenErrors[] = {
    {2, kFileNotFound}, {3, kFileNotFound}, {4, kTooManyFiles}, {12, kInvalidAccess}};
constexpr ErrorMapping kHandleErrors[] = {{6, kInvalidHandle}};
constexpr ErrorMapping kDeleteErrors[] = {{2, kFileNotFound}, {3, kFileNotFound}};
constexpr ErrorMapping kRenameErrors[] = {
    {2, kFileNotFound}, {3, kFileNotFound}, {17, kPathNotFound}};

// The outcome of one DOS call of a service, after the critical-error test:
// true when the call succeeded (the status pair untouched), false when it
// failed (the pair set, the DOS error turned into a code by the service's
// table).
template <size_t N>
bool Succeeded(int rc, const ErrorMapping (&table)[N]) {
  if (CriticalErrorTest()) return false;
  if (rc != platform::kDosOk) {
    Fail(MapError(rc, table));
    return false;
  }
  return true;
}

// Each service: true when the call succeeded (the status pair untouched),
// false when it failed (the pair set).
bool Create(DosFile& file) {
  int16_t handle = -1;
  const int rc = platform::DosCalls.create(file.name, &handle);
  if (!Succeeded(rc, kCreateErrors)) return false;
  file.handle = handle;
  return true;
}

bool Open(DosFile& file, bool shared, bool readOnly) {
  uint8_t mode = readOnly ? kAccessRead : kAccessReadWrite;
  if (shared) mode |= kShareDenyNone;
  int16_t handle = -1;
  const int rc = platform::DosCalls.open(file.name, mode, &handle);
  if (!Succeeded(rc, kOpenErrors)) return false;
  file.handle = handle;
  return true;
}

bool Close(DosFile& file) {
  const int rc = platform::DosCalls.close(file.handle);
  if (!Succeeded(rc, kHandleErrors)) return false;
  file.handle = -1;
  return true;
}

bool Seek(DosFile& file, uint32_t offset) {
  uint32_t position = 0;
  const int rc = platform::DosSeekRaw(file.handle, offset, platform::kSeekStart, &position);
  return Succeeded(rc, kHandleErrors);
}

bool Read(DosFile& file, void* buffer, uint16_t count, uint16_t* done) {
  uint16_t n = 0;
  const int rc = platform::DosReadRaw(file.handle, buffer, count, &n);
  if (!Succeeded(rc, kHandleErrors)) return false;
  *done = n;
  return true;
}

// Writes a file's held writes out through `writeOut`; false with the status
// pair set when that failed or the disk took fewer bytes.
bool WriteOutHeld(DosFile& file, int (*writeOut)(int16_t, bool*)) {
  bool diskFull = false;
  const int rc = writeOut(file.handle, &diskFull);
  if (rc != platform::kDosOk) {
    Fail(MapError(rc, kHandleErrors));
    return false;
  }
  if (diskFull) {
    Fail(kDiskFull);
    return false;
  }
  return true;
}

}  // namespace

void DosHoldWrites(DosFile& file, const platform::HeldLayout& layout) {
  platform::HoldWrites(file.handle, layout);
}

void DosStopHoldingWrites(DosFile& file) { WriteOutHeld(file, platform::StopHoldingWrites); }

void DosCreate(DosFile& file) { Create(file); }

void DosOpen(DosFile& file, bool shared, bool readOnly) { Open(file, shared, readOnly); }

void DosClose(DosFile& file) { Close(file); }

void DosDelete(DosFile& file) {
  const int rc = platform::DosCalls.remove(file.name);
  Succeeded(rc, kDeleteErrors);
}

void DosRename(DosFile& file, std::string_view newName) {
  const std::string target(newName.substr(0, kMaxFileName));
  const int rc = platform::DosCalls.rename(file.name, target.c_str());
  Succeeded(rc, kRenameErrors);
}

void DosSyncDirectory(const DosFile& file) {
  const int rc = platform::DosCalls.syncDirectory(file.name);
  Succeeded(rc, kHandleErrors);
}

bool DosSeek(DosFile& file, uint32_t offset) { return Seek(file, offset); }

uint32_t DosFileSize(DosFile& file) {
  uint32_t size = 0;
  const int rc = platform::DosSeekRaw(file.handle, 0, platform::kSeekEnd, &size);
  if (!Succeeded(rc, kHandleErrors)) return 0;
  return size;
}

uint16_t DosRead(DosFile& file, void* buffer, uint16_t count) {
  uint16_t done = 0;
  if (!Read(file, buffer, count, &done)) return 0;
  return done;
}

namespace {

// The code of a read that came back with fewer bytes than asked: the end of
// the file only when the file ends where the read stopped. When that cannot
// be told, the read failed.
int16_t ShortReadCode(const DosFile& file) {
  uint32_t at = 0;
  uint32_t end = 0;
  if (platform::DosSeekRaw(file.handle, 0, platform::kSeekCurrent, &at) != platform::kDosOk ||
      platform::DosSeekRaw(file.handle, 0, platform::kSeekEnd, &end) != platform::kDosOk ||
      platform::DosSeekRaw(file.handle, at, platform::kSeekStart, nullptr) != platform::kDosOk) {
    return kDosFailure;
  }
  return end > at ? kDosFailure : kShortRead;
}

}  // namespace

bool DosReadExact(DosFile& file, void* buffer, uint16_t count) {
  uint16_t done = 0;
  if (!Read(file, buffer, count, &done)) return false;
  if (done < count) {
    Fail(ShortReadCode(file));
    return false;
  }
  return true;
}

const uint8_t* DosReadExactInPlace(DosFile& file, void* buffer, uint16_t count) {
  uint16_t done = 0;
  const uint8_t* bytes = nullptr;
  const int rc = platform::DosReadRawInPlace(file.handle, buffer, count, &done, &bytes);
  if (!Succeeded(rc, kHandleErrors)) return nullptr;
  if (done < count) {
    Fail(ShortReadCode(file));
    return nullptr;
  }
  return bytes;
}

bool DosWrite(DosFile& file, const void* buffer, uint16_t count) {
  uint16_t done = 0;
  const int rc = platform::DosWriteRaw(file.handle, buffer, count, &done);
  if (!Succeeded(rc, kHandleErrors)) return false;
  if (done < count) {
    Fail(kDiskFull);
    return false;
  }
  return true;
}

int ExistenceCheck(std::string_view name) {
  const DosFile file = MakeDosFile(name);
  uint16_t attributes = 0;
  const int rc = platform::DosCalls.getAttributes(file.name, &attributes);
  // A drive that is not ready sets 10110 and answers its own DOS error.
  CriticalErrorTest();
  return rc;
}

bool FileExists(std::string_view name) { return ExistenceCheck(name) == platform::kDosOk; }

bool NotFound(int dosError) {
  return dosError == platform::kDosFileNotFound || dosError == platform::kDosPathNotFound;
}

// The three DOS calls of the flush run without the critical-error test; the
// DosClose and DosOpen of step 3 run it as usual.
bool DosFlush(DosFile& file) {
  // Held writes reach the OS before anything is committed.
  if (!WriteOutHeld(file, platform::WriteOutHeldWrites)) return true;
  // Step 1: commit file, where DOS has it. A commit that fails is the
  // flush's failure: the steps below would commit nothing on this host.
  if (UseCommit) {
    const int rc = platform::DosCalls.commit(file.handle);
    if (rc != platform::kDosOk) Fail(MapError(rc, kHandleErrors));
    return true;
  }
  // Step 2: closing a duplicate of the handle makes DOS flush the file.
  int16_t copy = -1;
  if (platform::DosCalls.duplicate(file.handle, &copy) == platform::kDosOk) {
    const int rc = platform::DosCalls.close(copy);
    if (rc != platform::kDosOk) Fail(MapError(rc, kHandleErrors));
    return true;
  }
  // Step 3: no handle to spare: close the file and open it again by name.
  if (Close(file)) Open(file, false, false);
  return false;
}

uint8_t CriticalErrorTrap(uint16_t errorInfo) {
  if ((errorInfo & 0xFF) == kCriticalDriveNotReady) {
    DriveNotReady = true;
    return platform::kInt24Fail;
  }
  return PassOnCriticalError(errorInfo);
}

bool CriticalErrorTest() {
  const bool textDriveNotReady = platform::TakePendingTextError() == platform::kIoDriveNotReady;
  if (!DriveNotReady && !textDriveNotReady) return false;
  DriveNotReady = false;
  Fail(kDriveNotReady);
  return true;
}

}  // namespace engine
