// The runtime's text files over the emulated DOS: a 128-byte buffer as the
// runtime kept, lines written with CR LF, read with CR LF or LF and ending
// at a Ctrl-Z byte. Each operation leaves its I/O error number for IoResult
// (0 on success); a drive that is not ready gives 152, which is also left
// pending for the engine's critical-error test.
#include "platform/text_file.h"

#include "platform/dos_calls.h"

#include <algorithm>

namespace platform {

namespace {

constexpr size_t kTextBufferSize = 128;
constexpr int kDriveNotReadyIo = 152;
constexpr char kCtrlZ = 0x1A;

// The program-wide pending "drive not ready" of the buffered text I/O.
int PendingTextError = 0;

}  // namespace

int TakePendingTextError() {
  const int code = PendingTextError;
  PendingTextError = 0;
  return code;
}

void SetPendingTextError(int code) { PendingTextError = code; }

namespace {

// The I/O error number of a failed DOS call.
int IoErrorOf(int dosError) {
  if (dosError == kDosFailOnInt24 || dosError == kDosDriveNotReady) {
    SetPendingTextError(kDriveNotReadyIo);
    return kDriveNotReadyIo;
  }
  return dosError;
}

}  // namespace

TextFile::~TextFile() {
  if (handle_ >= 0) {
    if (output_) FlushBuffer();
    DosCalls.close(handle_);
    handle_ = -1;
  }
}

void TextFile::Assign(std::string_view dosName) {
  name_ = std::string(dosName);
  bound_ = true;
  error_ = kIoOk;
}

void TextFile::Reset() {
  error_ = kIoOk;
  if (!bound_) {
    error_ = kIoNotBound;
    return;
  }
  if (handle_ >= 0) Close();
  error_ = kIoOk;
  int16_t handle = -1;
  const int rc = DosCalls.open(name_.c_str(), kOpenRead, &handle);
  if (rc != kDosOk) {
    error_ = IoErrorOf(rc);
    return;
  }
  handle_ = handle;
  output_ = false;
  buffer_.clear();
  readPos_ = 0;
  atCtrlZ_ = false;
  sourceEnd_ = false;
}

void TextFile::Rewrite() {
  error_ = kIoOk;
  if (!bound_) {
    error_ = kIoNotBound;
    return;
  }
  if (handle_ >= 0) Close();
  error_ = kIoOk;
  int16_t handle = -1;
  const int rc = DosCalls.create(name_.c_str(), &handle);
  if (rc != kDosOk) {
    error_ = IoErrorOf(rc);
    return;
  }
  handle_ = handle;
  output_ = true;
  buffer_.clear();
  readPos_ = 0;
}

// Opens for writing at the end; a Ctrl-Z in the last 128 bytes marks the
// end of the text, and the file is cut there so that new text follows the
// old text directly.
void TextFile::Append() {
  error_ = kIoOk;
  if (!bound_) {
    error_ = kIoNotBound;
    return;
  }
  if (handle_ >= 0) Close();
  error_ = kIoOk;
  int16_t handle = -1;
  int rc = DosCalls.open(name_.c_str(), kOpenReadWrite, &handle);
  if (rc != kDosOk) {
    error_ = IoErrorOf(rc);
    return;
  }
  uint32_t size = 0;
  rc = DosSeekRaw(handle, 0, kSeekEnd, &size);
  uint32_t end = size;
  if (rc == kDosOk && size > 0) {
    const uint32_t tail = std::min<uint32_t>(size, kTextBufferSize);
    char block[kTextBufferSize];
    uint16_t done = 0;
    rc = DosSeekRaw(handle, size - tail, kSeekStart, nullptr);
    if (rc == kDosOk) rc = DosReadRaw(handle, block, static_cast<uint16_t>(tail), &done);
    if (rc == kDosOk) {
      for (uint16_t i = 0; i < done; ++i) {
        if (block[i] == kCtrlZ) {
          end = size - tail + i;
          break;
        }
      }
    }
  }
  if (rc == kDosOk) rc = DosSeekRaw(handle, end, kSeekStart, nullptr);
  if (rc == kDosOk && end < size) rc = DosWriteRaw(handle, nullptr, 0, nullptr);
  if (rc != kDosOk) {
    DosCalls.close(handle);
    error_ = IoErrorOf(rc);
    return;
  }
  handle_ = handle;
  output_ = true;
  buffer_.clear();
  readPos_ = 0;
}

void TextFile::FillBuffer() {
  buffer_.clear();
  readPos_ = 0;
  if (sourceEnd_ || atCtrlZ_) return;
  char block[kTextBufferSize];
  uint16_t done = 0;
  const int rc = DosReadRaw(handle_, block, kTextBufferSize, &done);
  if (rc != kDosOk) {
    error_ = IoErrorOf(rc);
    sourceEnd_ = true;
    return;
  }
  if (done == 0) sourceEnd_ = true;
  buffer_.assign(block, done);
}

std::string TextFile::ReadLine() {
  error_ = kIoOk;
  std::string line;
  if (handle_ < 0) {
    error_ = kIoNotOpen;
    return line;
  }
  if (output_) {
    error_ = kIoNotInput;
    return line;
  }
  bool pendingCr = false;
  for (;;) {
    if (readPos_ >= buffer_.size()) {
      FillBuffer();
      if (error_ != kIoOk) return line;
      if (buffer_.empty()) break;
    }
    const char c = buffer_[readPos_];
    if (c == kCtrlZ) {
      atCtrlZ_ = true;
      break;
    }
    ++readPos_;
    if (c == '\n') {
      pendingCr = false;
      break;
    }
    if (pendingCr && line.size() < 255) line.push_back('\r');
    pendingCr = c == '\r';
    if (!pendingCr && line.size() < 255) line.push_back(c);
  }
  if (pendingCr && line.size() < 255) line.push_back('\r');
  return line;
}

bool TextFile::Eof() {
  if (handle_ < 0) {
    error_ = kIoNotOpen;
    return true;
  }
  if (output_) {
    error_ = kIoNotInput;
    return true;
  }
  if (atCtrlZ_) return true;
  if (readPos_ >= buffer_.size()) {
    const int saved = error_;
    error_ = kIoOk;
    FillBuffer();
    if (error_ == kIoOk) error_ = saved;
    if (buffer_.empty()) return true;
  }
  if (buffer_[readPos_] == kCtrlZ) {
    atCtrlZ_ = true;
    return true;
  }
  return false;
}

bool TextFile::FlushBuffer() {
  size_t written = 0;
  while (written < buffer_.size()) {
    const uint16_t piece = static_cast<uint16_t>(std::min<size_t>(buffer_.size() - written, 65520));
    uint16_t done = 0;
    const int rc = DosWriteRaw(handle_, buffer_.data() + written, piece, &done);
    if (rc != kDosOk) {
      error_ = IoErrorOf(rc);
      buffer_.clear();
      return false;
    }
    if (done < piece) {
      error_ = kIoDiskFull;
      buffer_.clear();
      return false;
    }
    written += done;
  }
  buffer_.clear();
  return true;
}

void TextFile::Write(std::string_view text) {
  error_ = kIoOk;
  if (handle_ < 0) {
    error_ = kIoNotOpen;
    return;
  }
  if (!output_) {
    error_ = kIoNotOutput;
    return;
  }
  while (!text.empty()) {
    const size_t room = kTextBufferSize - buffer_.size();
    const size_t take = std::min(room, text.size());
    buffer_.append(text.substr(0, take));
    text.remove_prefix(take);
    if (buffer_.size() >= kTextBufferSize && !FlushBuffer()) return;
  }
}

void TextFile::WriteChar(char c) { Write(std::string_view(&c, 1)); }

void TextFile::WriteLine(std::string_view text) {
  Write(text);
  if (error_ != kIoOk) return;
  Write("\r\n");
}

void TextFile::Flush() {
  error_ = kIoOk;
  if (handle_ < 0) {
    error_ = kIoNotOpen;
    return;
  }
  if (!output_) return;
  if (!FlushBuffer()) return;
  const int rc = DosCalls.commit(handle_);
  if (rc != kDosOk) error_ = IoErrorOf(rc);
}

void TextFile::Close() {
  error_ = kIoOk;
  if (handle_ < 0) {
    error_ = kIoNotOpen;
    return;
  }
  if (output_) FlushBuffer();
  const int rc = DosCalls.close(handle_);
  if (rc != kDosOk && error_ == kIoOk) error_ = IoErrorOf(rc);
  handle_ = -1;
  output_ = false;
  buffer_.clear();
  readPos_ = 0;
  atCtrlZ_ = false;
  sourceEnd_ = false;
}

int TextFile::IoResult() {
  const int code = error_;
  error_ = kIoOk;
  return code;
}

}  // namespace platform
