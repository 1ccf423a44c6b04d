// The engine's view of one file (a DOS handle and a zero-terminated name of
// at most 64 characters) and the DOS file services on it: each failure is
// turned into a status code; positioned transfers in pieces of at most
// 65520 bytes; zero-filling; a flush that works on every DOS version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_var.h"
#include "platform/held_writes.h"

namespace engine {

constexpr int kMaxFileName = 64;
constexpr uint32_t kTransferPiece = platform::kLargestPiece;
// The longest store specification the name helpers take.
constexpr size_t kMaxStoreName = 192;
constexpr uint32_t kZeroBufferSize = 1024;
// DOS offsets are 32-bit: every byte of a file lies below this.
constexpr uint64_t kFileLimit = uint64_t{1} << 32;

struct DosFile {
  int16_t handle = -1;
  char name[kMaxFileName + 1] = {};
};

// Name helpers (names are at most 255 characters; store names 192).
DosFile MakeDosFile(std::string_view name);
std::string StripBlanks(std::string_view s);
// Strips blanks and splits at the first ";" (both halves the whole string
// when there is none).
void SplitNames(std::string_view spec, std::string* first, std::string* rest);
// dotPosition is 1-based, 0 when there is no dot.
bool FindExtension(std::string_view name, int* dotPosition);
std::string ForceExtension(std::string_view name, std::string_view ext);

// DOS services. Success leaves the status pair untouched unless stated.
// DosSeek, DosReadExact and DosWrite also answer whether they succeeded
// (the status pair is set when they did not), for callers that must stop
// at the first failure even when the pair was already false on entry.
void DosCreate(DosFile& file);
void DosOpen(DosFile& file, bool shared, bool readOnly);
void DosClose(DosFile& file);
void DosDelete(DosFile& file);
void DosRename(DosFile& file, std::string_view newName);
// Makes the creates, renames and deletes in the file's directory durable
// (the host keeps them only once their directory is synced).
void DosSyncDirectory(const DosFile& file);
bool DosSeek(DosFile& file, uint32_t offset);
uint32_t DosFileSize(DosFile& file);
uint16_t DosRead(DosFile& file, void* buffer, uint16_t count);
// Fewer bytes than asked fail with 10070 where the file ends there; a read
// that stops short of the file's end (a failing file system) is a failed
// read, 10140.
bool DosReadExact(DosFile& file, void* buffer, uint16_t count);
// The same read for a reader that takes the bytes where they are
// (platform::DosReadRawInPlace): where they are, buffer or a held file's
// cache (valid until the next DOS call); nil, with the status set, on
// failure.
const uint8_t* DosReadExactInPlace(DosFile& file, void* buffer, uint16_t count);
bool DosWrite(DosFile& file, const void* buffer, uint16_t count);
bool FileExists(std::string_view name);
// The DOS error of FileExists's check (0 when the file exists). Only a
// NotFound answer shows that the file is absent; any other failure (access
// denied, a general failure, a drive not ready) tells nothing about it.
int ExistenceCheck(std::string_view name);
bool NotFound(int dosError);

// Positioned transfers; the buffer may be larger than 64 KiB.
void ReadAt(DosFile& file, uint32_t offset, uint32_t count, void* buffer);
// A positioned DosReadExactInPlace (count at most one piece).
const uint8_t* ReadAtInPlace(DosFile& file, uint32_t offset, uint16_t count, void* buffer);
void WriteAt(DosFile& file, uint32_t offset, uint32_t count, const void* buffer);
void ZeroFill(DosFile& file, uint32_t offset, uint32_t count);

// Holds the writes to a file that no later run reads before this run has
// finished it (platform::HoldWrites), cut into the units of the layout; the
// stop writes them out (status set on a failure) and writes through again.
// A flush writes them out first.
void DosHoldWrites(DosFile& file, const platform::HeldLayout& layout);
void DosStopHoldingWrites(DosFile& file);

// Returns true when the file was flushed (or failed to be) without closing
// it. Where DOS has commit file, that is the flush, and a commit that fails
// fails the flush with its error; older versions close a duplicate handle.
bool DosFlush(DosFile& file);

// The critical-error trap (vector 24h) and its test; the engine's unit
// start installs the trap (engine_setup.cc).
uint8_t CriticalErrorTrap(uint16_t errorInfo);
// True (and the status set to 10110) when the last DOS call met a drive
// that is not ready.
bool CriticalErrorTest();

}  // namespace engine
