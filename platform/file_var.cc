// The file variable shared by the runtime's text files and files of records
// (see file_var.h), and the piecewise transfers over the emulated DOS.
#include "platform/file_var.h"

#include <algorithm>

#include "platform/dos_calls.h"

namespace platform {

namespace {

// Moves count bytes from or to at with raw (DosReadRaw or DosWriteRaw), in
// pieces of at most kLargestPiece, up to a short piece or a failed call.
template <typename Byte, typename RawTransfer>
int InPieces(int16_t handle, Byte* at, uint64_t count, uint64_t* done, RawTransfer raw) {
  *done = 0;
  while (*done < count) {
    const uint16_t piece = static_cast<uint16_t>(std::min<uint64_t>(count - *done, kLargestPiece));
    uint16_t n = 0;
    const int rc = raw(handle, at + *done, piece, &n);
    if (rc != kDosOk) return rc;
    *done += n;
    if (n < piece) break;
  }
  return kDosOk;
}

}  // namespace

int ReadInPieces(int16_t handle, void* buffer, uint64_t count, uint64_t* done) {
  return InPieces(handle, static_cast<uint8_t*>(buffer), count, done, DosReadRaw);
}

int WriteInPieces(int16_t handle, const void* buffer, uint64_t count, uint64_t* done) {
  return InPieces(handle, static_cast<const uint8_t*>(buffer), count, done, DosWriteRaw);
}

void FileVar::Commit() {
  if (BeginWithHandle()) Failed(DosCalls.commit(handle_));
}

void FileVar::CommitName() {
  if (BeginWithName()) Failed(DosCalls.syncDirectory(name_.c_str()));
}

int FileVar::IoResult() {
  const int code = error_;
  error_ = kIoOk;
  return code;
}

void FileVar::Bind(std::string_view dosName) {
  name_ = std::string(dosName);
  bound_ = true;
  error_ = kIoOk;
}

bool FileVar::BeginWithName() {
  error_ = bound_ ? kIoOk : kIoNotBound;
  return bound_;
}

bool FileVar::BeginWithHandle() {
  error_ = handle_ >= 0 ? kIoOk : kIoNotOpen;
  return handle_ >= 0;
}

bool FileVar::Failed(int rc) {
  if (rc == kDosOk) return false;
  error_ = IoErrorOf(rc);
  return true;
}

int16_t FileVar::OpenName(uint8_t mode) {
  int16_t handle = -1;
  if (Failed(DosCalls.open(name_.c_str(), mode, &handle))) return -1;
  return handle;
}

int16_t FileVar::CreateName() {
  int16_t handle = -1;
  if (Failed(DosCalls.create(name_.c_str(), &handle))) return -1;
  return handle;
}

}  // namespace platform
