// Positioned transfers of any length on a DosFile: one seek, then pieces of
// at most 65520 bytes (each one DOS call); and zero-filling from a 1024-byte
// zero buffer on the stack.
#include "engine/dos_file.h"

#include <cstdint>

namespace engine {

void ReadAt(DosFile& file, uint32_t offset, uint32_t count, void* buffer) {
  if (!DosSeek(file, offset)) return;
  uint8_t* at = static_cast<uint8_t*>(buffer);
  while (count > kTransferPiece) {
    if (!DosReadExact(file, at, kTransferPiece)) return;
    at += kTransferPiece;
    count -= kTransferPiece;
  }
  DosReadExact(file, at, static_cast<uint16_t>(count));
}

const uint8_t* ReadAtInPlace(DosFile& file, uint32_t offset, uint16_t count, void* buffer) {
  if (!DosSeek(file, offset)) return nullptr;
  return DosReadExactInPlace(file, buffer, count);
}

void WriteAt(DosFile& file, uint32_t offset, uint32_t count, const void* buffer) {
  if (!DosSeek(file, offset)) return;
  const uint8_t* at = static_cast<const uint8_t*>(buffer);
  while (count > kTransferPiece) {
    if (!DosWrite(file, at, kTransferPiece)) return;
    at += kTransferPiece;
    count -= kTransferPiece;
  }
  // A last piece of 0 bytes sets the file's length to the position.
  DosWrite(file, at, static_cast<uint16_t>(count));
}

void ZeroFill(DosFile& file, uint32_t offset, uint32_t count) {
  const uint8_t zeros[kZeroBufferSize] = {};
  if (!DosSeek(file, offset)) return;
  while (count > kZeroBufferSize) {
    if (!DosWrite(file, zeros, kZeroBufferSize)) return;
    count -= kZeroBufferSize;
  }
  DosWrite(file, zeros, static_cast<uint16_t>(count));
}

}  // namespace engine
