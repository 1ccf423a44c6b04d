// The runtime's text files over the emulated DOS: a 128-byte buffer as the
// runtime kept, lines written with CR LF, read with CR LF or LF and ending
// at a Ctrl-Z byte. Each operation leaves its I/O error number for IoResult
// (0 on success); a drive that is not ready gives 152, which is also left
// pending for the engine's critical-error test (io_errors.h).
#include "platform/text_file.h"

#include "platform/dos_calls.h"

#include <algorithm>

namespace platform {

namespace {

constexpr size_t kTextBufferSize = 128;
constexpr char kCtrlZ = 0x1A;

}  // namespace

TextFile::~TextFile() {
  if (handle_ >= 0) {
    if (output_) FlushBuffer();
    DosCalls.close(handle_);
    handle_ = -1;
  }
}

void TextFile::Assign(std::string_view dosName) { Bind(dosName); }

// Starts a reset, rewrite or append: 102 when no name is bound; an open file
// is closed first, and an error of that close is not kept.
bool TextFile::StartOpen() {
  if (!BeginWithName()) return false;
  if (handle_ >= 0) Close();
  error_ = kIoOk;
  return true;
}

// Takes the handle of a successful open (nothing for -1) with an empty buffer.
void TextFile::Opened(int16_t handle, bool output) {
  if (handle < 0) return;
  handle_ = handle;
  output_ = output;
  ClearBuffer();
}

void TextFile::ClearBuffer() {
  buffer_.clear();
  readPos_ = 0;
  atCtrlZ_ = false;
  sourceEnd_ = false;
}

void TextFile::Reset() {
  if (StartOpen()) Opened(OpenName(kOpenRead), false);
}

void TextFile::Rewrite() {
  if (StartOpen()) Opened(CreateName(), true);
}

// Opens for writing at the end; a Ctrl-Z in the last 128 bytes marks the
// end of the text, and the file is cut there so that new text follows the
// old text directly.
void TextFile::Append() {
  if (!StartOpen()) return;
  const int16_t handle = OpenName(kOpenReadWrite);
  if (handle < 0) return;
  uint32_t size = 0;
  int rc = DosSeekRaw(handle, 0, kSeekEnd, &size);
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
    Failed(rc);
    return;
  }
  Opened(handle, true);
}

// The file is open for input: 103 when it is not open, 104 when it is open
// for output (the error is set only when the answer is false).
bool TextFile::CanRead() {
  if (handle_ < 0) {
    error_ = kIoNotOpen;
    return false;
  }
  if (output_) {
    error_ = kIoNotInput;
    return false;
  }
  return true;
}

// The file is open for output: 103 when it is not open, 105 when it is open
// for input.
bool TextFile::CanWrite() {
  if (!BeginWithHandle()) return false;
  if (!output_) {
    error_ = kIoNotOutput;
    return false;
  }
  return true;
}

void TextFile::FillBuffer() {
  buffer_.clear();
  readPos_ = 0;
  if (sourceEnd_ || atCtrlZ_) return;
  char block[kTextBufferSize];
  uint16_t done = 0;
  if (Failed(DosReadRaw(handle_, block, kTextBufferSize, &done))) {
    sourceEnd_ = true;
    return;
  }
  if (done == 0) sourceEnd_ = true;
  buffer_.assign(block, done);
}

std::string TextFile::ReadLine() {
  error_ = kIoOk;
  std::string line;
  if (!CanRead()) return line;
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
  if (!CanRead()) return true;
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

// Writes the buffer out and empties it; a write that comes up short is 101.
bool TextFile::FlushBuffer() {
  uint64_t written = 0;
  const int rc = WriteInPieces(handle_, buffer_.data(), buffer_.size(), &written);
  const bool whole = written == buffer_.size();
  buffer_.clear();
  if (Failed(rc)) return false;
  if (!whole) {
    error_ = kIoDiskFull;
    return false;
  }
  return true;
}

void TextFile::Write(std::string_view text) {
  if (!CanWrite()) return;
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
  if (!BeginWithHandle()) return;
  if (!output_) return;
  if (!FlushBuffer()) return;
  Failed(DosCalls.commit(handle_));
}

void TextFile::Close() {
  if (!BeginWithHandle()) return;
  if (output_) FlushBuffer();
  const int rc = DosCalls.close(handle_);
  if (error_ == kIoOk) Failed(rc);
  handle_ = -1;
  output_ = false;
  ClearBuffer();
}

}  // namespace platform
