// The runtime's files of fixed-size records: bind, reset (open), rewrite
// (create), seek, block read and write, size, close; IoResult after every
// operation with the numbers of io_errors.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_var.h"
#include "platform/io_errors.h"

namespace platform {

class RecordFile : public FileVar {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  void Assign(std::string_view dosName, uint32_t recordSize);
  // Opens with the current FileMode (default read/write, compatibility).
  void Reset();
  void Rewrite();
  void Seek(uint32_t record);
  uint32_t Size();     // whole records in the file
  void BlockRead(void* buffer, uint32_t records, uint32_t* done = nullptr);
  void BlockWrite(const void* buffer, uint32_t records, uint32_t* done = nullptr);
  void Close();

 private:
  bool StartOpen();
  void Transferred(uint64_t bytes, uint64_t wanted, uint32_t* done, int shortError);
  uint32_t recordSize_ = 0;
};

// The runtime's open mode for Reset (DOS 3Dh mode byte); default 2.
constexpr uint8_t kDefaultFileMode = 2;
extern uint8_t FileMode;

}  // namespace platform
