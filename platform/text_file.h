// The runtime's text files: lines written with CR LF, read with CR LF or LF
// up to a Ctrl-Z byte. After every operation IoResult holds the I/O error
// number of io_errors.h (104 and 105 for the wrong direction).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_var.h"
#include "platform/io_errors.h"

namespace platform {

class TextFile : public FileVar {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void Assign(std::string_view dosName);
  void Reset();    // open for reading
  void Rewrite();  // create (replacing), open for writing
  void Append();   // open for writing at the end
  std::string ReadLine();  // sets IoResult; at most 255 chars kept
  bool Eof();
  void Write(std::string_view text);
  void WriteChar(char c);
  void WriteLine(std::string_view text = {});  // text + CR LF
  void Flush();   // write through to the OS and commit to disk
  void Close();

 private:
  bool StartOpen();
  void Opened(int16_t handle, bool output);
  void ClearBuffer();
  bool CanRead();
  bool CanWrite();
  void FillBuffer();
  bool FlushBuffer();
  bool output_ = false;
  std::string buffer_;
  size_t readPos_ = 0;
  bool atCtrlZ_ = false;
  bool sourceEnd_ = false;
};

}  // namespace platform
