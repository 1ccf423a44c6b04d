// The runtime's files of fixed-size records over the emulated DOS: reset
// opens with FileMode, rewrite creates; block transfers in pieces of at
// most 65520 bytes. Each operation leaves its I/O error number for IoResult.
// A block transfer without a done count reports a short transfer (100 on
// read, 101 on write); with one, the count tells and there is no error.
#include "platform/record_file.h"

#include "platform/dos_calls.h"
#include "platform/text_file.h"

#include <algorithm>

namespace platform {

uint8_t FileMode = kOpenReadWrite;

namespace {

constexpr uint32_t kPiece = 65520;
constexpr int kDriveNotReadyIo = 152;

int IoErrorOf(int dosError) {
  if (dosError == kDosFailOnInt24 || dosError == kDosDriveNotReady) {
    SetPendingTextError(kDriveNotReadyIo);
    return kDriveNotReadyIo;
  }
  return dosError;
}

}  // namespace

RecordFile::~RecordFile() {
  if (handle_ >= 0) DosCalls.close(handle_);
}

void RecordFile::Assign(std::string_view dosName, uint32_t recordSize) {
  name_ = std::string(dosName);
  recordSize_ = recordSize;
  bound_ = true;
  error_ = kIoOk;
}

void RecordFile::Reset() {
  error_ = kIoOk;
  if (!bound_) {
    error_ = kIoNotBound;
    return;
  }
  if (handle_ >= 0) {
    DosCalls.close(handle_);
    handle_ = -1;
  }
  int16_t handle = -1;
  const int rc = DosCalls.open(name_.c_str(), FileMode, &handle);
  if (rc != kDosOk) {
    error_ = IoErrorOf(rc);
    return;
  }
  handle_ = handle;
}

void RecordFile::Rewrite() {
  error_ = kIoOk;
  if (!bound_) {
    error_ = kIoNotBound;
    return;
  }
  if (handle_ >= 0) {
    DosCalls.close(handle_);
    handle_ = -1;
  }
  int16_t handle = -1;
  const int rc = DosCalls.create(name_.c_str(), &handle);
  if (rc != kDosOk) {
    error_ = IoErrorOf(rc);
    return;
  }
  handle_ = handle;
}

void RecordFile::Seek(uint32_t record) {
  error_ = kIoOk;
  if (handle_ < 0) {
    error_ = kIoNotOpen;
    return;
  }
  const int64_t offset = static_cast<int64_t>(record) * recordSize_;
  const int rc = DosSeekRaw(handle_, offset, kSeekStart, nullptr);
  if (rc != kDosOk) error_ = IoErrorOf(rc);
}

uint32_t RecordFile::Size() {
  error_ = kIoOk;
  if (handle_ < 0) {
    error_ = kIoNotOpen;
    return 0;
  }
  uint32_t here = 0;
  uint32_t end = 0;
  int rc = DosSeekRaw(handle_, 0, kSeekCurrent, &here);
  if (rc == kDosOk) rc = DosSeekRaw(handle_, 0, kSeekEnd, &end);
  if (rc == kDosOk) rc = DosSeekRaw(handle_, here, kSeekStart, nullptr);
  if (rc != kDosOk) {
    error_ = IoErrorOf(rc);
    return 0;
  }
  return recordSize_ == 0 ? 0 : end / recordSize_;
}

void RecordFile::BlockRead(void* buffer, uint32_t records, uint32_t* done) {
  error_ = kIoOk;
  if (done != nullptr) *done = 0;
  if (handle_ < 0) {
    error_ = kIoNotOpen;
    return;
  }
  const uint64_t want = static_cast<uint64_t>(records) * recordSize_;
  uint64_t got = 0;
  uint8_t* at = static_cast<uint8_t*>(buffer);
  while (got < want) {
    const uint16_t piece = static_cast<uint16_t>(std::min<uint64_t>(want - got, kPiece));
    uint16_t n = 0;
    const int rc = DosReadRaw(handle_, at + got, piece, &n);
    if (rc != kDosOk) {
      error_ = IoErrorOf(rc);
      return;
    }
    got += n;
    if (n < piece) break;
  }
  const uint32_t whole = recordSize_ == 0 ? 0 : static_cast<uint32_t>(got / recordSize_);
  if (done != nullptr) *done = whole;
  else if (got < want) error_ = kIoReadPastEnd;
}

void RecordFile::BlockWrite(const void* buffer, uint32_t records, uint32_t* done) {
  error_ = kIoOk;
  if (done != nullptr) *done = 0;
  if (handle_ < 0) {
    error_ = kIoNotOpen;
    return;
  }
  const uint64_t want = static_cast<uint64_t>(records) * recordSize_;
  uint64_t put = 0;
  const uint8_t* at = static_cast<const uint8_t*>(buffer);
  while (put < want) {
    const uint16_t piece = static_cast<uint16_t>(std::min<uint64_t>(want - put, kPiece));
    uint16_t n = 0;
    const int rc = DosWriteRaw(handle_, at + put, piece, &n);
    if (rc != kDosOk) {
      error_ = IoErrorOf(rc);
      return;
    }
    put += n;
    if (n < piece) break;
  }
  const uint32_t whole = recordSize_ == 0 ? 0 : static_cast<uint32_t>(put / recordSize_);
  if (done != nullptr) *done = whole;
  else if (put < want) error_ = kIoDiskFull;
}

void RecordFile::Close() {
  error_ = kIoOk;
  if (handle_ < 0) {
    error_ = kIoNotOpen;
    return;
  }
  const int rc = DosCalls.close(handle_);
  handle_ = -1;
  if (rc != kDosOk) error_ = IoErrorOf(rc);
}

int RecordFile::IoResult() {
  const int code = error_;
  error_ = kIoOk;
  return code;
}

}  // namespace platform
