// The runtime's files of fixed-size records: bind, reset (open), rewrite
// (create), seek, block read and write, size, close; IoResult after every
// operation with the numbers of text_file.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class RecordFile {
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
  bool IsOpen() const { return handle_ >= 0; }
  int IoResult();  // reads and clears the last error

 private:
  std::string name_;
  bool bound_ = false;
  uint32_t recordSize_ = 0;
  int16_t handle_ = -1;
  int error_ = 0;
};

// The runtime's open mode for Reset (DOS 3Dh mode byte); default 2.
extern uint8_t FileMode;

}  // namespace platform
