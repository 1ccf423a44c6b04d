// The runtime's files of fixed-size records over the emulated DOS: reset
// opens with FileMode, rewrite creates; block transfers in pieces of at
// most 65520 bytes. Each operation leaves its I/O error number for IoResult.
// A block transfer without a done count reports a short transfer (100 on
// read, 101 on write); with one, the count tells and there is no error.
#include "platform/record_file.h"

#include "platform/dos_calls.h"
#include "platform/platform_state.h"

namespace platform {

static_assert(kDefaultFileMode == kOpenReadWrite);  // read/write, compatibility
uint8_t FileMode = kDefaultFileMode;

void state_parts::ResetFileMode() { FileMode = kDefaultFileMode; }

RecordFile::~RecordFile() {
  if (handle_ >= 0) DosCalls.close(handle_);
}

void RecordFile::Assign(std::string_view dosName, uint32_t recordSize) {
  Bind(dosName);
  recordSize_ = recordSize;
}

// Starts a reset or rewrite: 102 when no name is bound; an open file is
// closed first, and an error of that close is not kept.
bool RecordFile::StartOpen() {
  if (!BeginWithName()) return false;
  if (handle_ >= 0) {
    DosCalls.close(handle_);
    handle_ = -1;
  }
  return true;
}

void RecordFile::Reset() {
  if (StartOpen()) handle_ = OpenName(FileMode);
}

void RecordFile::Rewrite() {
  if (StartOpen()) handle_ = CreateName();
}

void RecordFile::Seek(uint32_t record) {
  if (!BeginWithHandle()) return;
  const int64_t offset = static_cast<int64_t>(record) * recordSize_;
  Failed(DosSeekRaw(handle_, offset, kSeekStart, nullptr));
}

uint32_t RecordFile::Size() {
  if (!BeginWithHandle()) return 0;
  uint32_t here = 0;
  uint32_t end = 0;
  int rc = DosSeekRaw(handle_, 0, kSeekCurrent, &here);
  if (rc == kDosOk) rc = DosSeekRaw(handle_, 0, kSeekEnd, &end);
  if (rc == kDosOk) rc = DosSeekRaw(handle_, here, kSeekStart, nullptr);
  if (Failed(rc)) return 0;
  return recordSize_ == 0 ? 0 : end / recordSize_;
}

// The outcome of a block transfer that moved bytes of the wanted ones: the
// whole records moved in *done, or without a done count, shortError when the
// transfer came up short.
void RecordFile::Transferred(uint64_t bytes, uint64_t wanted, uint32_t* done, int shortError) {
  const uint32_t whole = recordSize_ == 0 ? 0 : static_cast<uint32_t>(bytes / recordSize_);
  if (done != nullptr) *done = whole;
  else if (bytes < wanted) error_ = shortError;
}

void RecordFile::BlockRead(void* buffer, uint32_t records, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (!BeginWithHandle()) return;
  const uint64_t want = static_cast<uint64_t>(records) * recordSize_;
  uint64_t got = 0;
  if (Failed(ReadInPieces(handle_, buffer, want, &got))) return;
  Transferred(got, want, done, kIoReadPastEnd);
}

void RecordFile::BlockWrite(const void* buffer, uint32_t records, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (!BeginWithHandle()) return;
  const uint64_t want = static_cast<uint64_t>(records) * recordSize_;
  uint64_t put = 0;
  if (Failed(WriteInPieces(handle_, buffer, want, &put))) return;
  Transferred(put, want, done, kIoDiskFull);
}

void RecordFile::Close() {
  if (!BeginWithHandle()) return;
  const int rc = DosCalls.close(handle_);
  handle_ = -1;
  Failed(rc);
}

}  // namespace platform
