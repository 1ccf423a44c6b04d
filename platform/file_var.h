// What the runtime's text files and files of records share: the DOS name a
// file variable is bound to, its DOS handle while it is open, and the I/O
// error number of its last operation (io_errors.h), which IoResult reads and
// clears; and transfers in pieces of at most 65520 bytes, one DOS call each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/io_errors.h"

namespace platform {

// The largest transfer of one DOS read or write call.
constexpr uint32_t kLargestPiece = 65520;

// Reads (writes) count bytes in pieces of at most kLargestPiece until all are
// moved, a piece comes up short, or a call fails. *done gets the bytes moved
// by the calls that succeeded; the answer is the DOS error number of the
// failed call (0 when none failed).
int ReadInPieces(int16_t handle, void* buffer, uint64_t count, uint64_t* done);
int WriteInPieces(int16_t handle, const void* buffer, uint64_t count, uint64_t* done);

class FileVar {
 public:
  FileVar(const FileVar&) = delete;
  FileVar& operator=(const FileVar&) = delete;

  bool IsOpen() const { return handle_ >= 0; }
  int IoResult();  // reads and clears the last error
  // Host additions, no routines of the runtime (on this host a write or a
  // create is durable only once committed): the open file's contents to
  // disk (103 when not open), and the bound name's directory entry.
  void Commit();
  void CommitName();

 protected:
  FileVar() = default;
  ~FileVar() = default;  // the file kinds close an open handle themselves

  // Binds the DOS name; clears the error.
  void Bind(std::string_view dosName);
  // Begins an operation that needs a bound name: clears the error; false,
  // with 102, when no name is bound.
  bool BeginWithName();
  // Begins an operation on the open file: clears the error; false, with 103,
  // when the file is not open.
  bool BeginWithHandle();
  // Keeps the I/O error number of a failed DOS call; true when rc failed.
  bool Failed(int rc);
  // The DOS open of the bound name with mode (its create): the new handle,
  // or -1 with the I/O error number kept.
  int16_t OpenName(uint8_t mode);
  int16_t CreateName();

  std::string name_;
  bool bound_ = false;
  int16_t handle_ = -1;
  int error_ = kIoOk;
};

}  // namespace platform
