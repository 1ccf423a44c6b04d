// The exit-time step ExitFileReset and the byte clearing it does when armed.
#include "appdb/exit_file_reset.h"

#include "appdb/appdb_state.h"
#include "appdb/heap_buffer.h"
#include "engine/status.h"
#include "platform/exit_chain.h"
#include "platform/record_file.h"
#include "platform/text_file.h"

namespace appdb {

bool ResetArmed = false;
std::string ResetFileName;
uint16_t ResetBytePosition = 0;

namespace {

// The exit step that was in place when ExitFileReset joined.
platform::ExitStep SavedExitStep = nullptr;

// The runtime's open mode, set for the clearing and put back at its end.
class ScopedFileMode {
 public:
  explicit ScopedFileMode(uint8_t mode) : saved_(platform::FileMode) {
    platform::FileMode = mode;
  }
  ~ScopedFileMode() { platform::FileMode = saved_; }
  ScopedFileMode(const ScopedFileMode&) = delete;
  ScopedFileMode& operator=(const ScopedFileMode&) = delete;

 private:
  uint8_t saved_;
};

constexpr int16_t IoCode(int ioError) {
  return static_cast<int16_t>(engine::kIoErrorBase + ioError);
}

// Reads, clears and writes back; answers the code to finish with. The file
// is left open for the caller to close.
int16_t ClearInOpenFile(platform::RecordFile& file, uint8_t* buffer, uint16_t size,
                        uint16_t position) {
  uint32_t done = 0;
  file.BlockRead(buffer, size, &done);
  const int readError = file.IoResult();
  if (readError != platform::kIoOk) return IoCode(readError);
  if (done < size) return IoCode(platform::kIoReadPastEnd);
  // A position outside the block clears nothing; the file is not written.
  if (position < 1 || position > size) return 0;
  buffer[position - 1] = 0;
  // The positioning and the write finish with their I/O error number as it
  // is, without the 9500 that the read and the close add.
  file.Seek(0);
  const int seekError = file.IoResult();
  if (seekError != platform::kIoOk) return static_cast<int16_t>(seekError);
  file.BlockWrite(buffer, size);
  return static_cast<int16_t>(file.IoResult());
}

}  // namespace

void ClearFileByte(std::string_view name, uint16_t size, uint16_t position) {
  // The buffer of the block, released when the clearing ends.
  HeapBuffer buffer;
  if (!buffer.Take(size)) {
    engine::Fail(engine::kNoMemoryExitBuffer);
    return;
  }
  ScopedFileMode mode(kResetOpenMode);

  platform::RecordFile file;
  file.Assign(name, 1);
  bool opened = false;
  for (int attempt = 0; attempt < kResetOpenTries && !opened; ++attempt) {
    file.Reset();
    opened = file.IoResult() == platform::kIoOk;
  }
  int16_t code = opened ? ClearInOpenFile(file, buffer.data(), size, position)
                        : engine::kExitFileOpen;

  file.Close();
  const int closeError = file.IoResult();
  if (code == 0 && opened && closeError != platform::kIoOk) code = IoCode(closeError);
  engine::EngineError = code;
  engine::EngineOk = code == 0;
}

void state_parts::ResetExitFileReset() {
  ResetArmed = false;
  ResetFileName.clear();
  ResetBytePosition = 0;
  SavedExitStep = nullptr;
}

void ExitFileReset() {
  engine::ResetStatus();
  if (ResetArmed) ClearFileByte(ResetFileName, kResetBlockSize, ResetBytePosition);
  platform::ExitProc = SavedExitStep;
}

void JoinExitFileReset() {
  SavedExitStep = platform::ExitProc;
  platform::ExitProc = &ExitFileReset;
}

}  // namespace appdb
