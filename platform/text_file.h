// The runtime's text files: lines written with CR LF, read with CR LF or LF
// up to a Ctrl-Z byte. After every operation IoResult holds the I/O error
// number (0, a DOS error number, 100 read past end, 101 disk full, 102 not
// bound, 103 not open, 104 not open for input, 105 not open for output).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr int kIoOk = 0;
constexpr int kIoReadPastEnd = 100;
constexpr int kIoDiskFull = 101;
constexpr int kIoNotBound = 102;
constexpr int kIoNotOpen = 103;
constexpr int kIoNotInput = 104;
constexpr int kIoNotOutput = 105;

class TextFile {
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
  bool IsOpen() const { return handle_ >= 0; }
  int IoResult();  // reads and clears the last error

 private:
  void FillBuffer();
  bool FlushBuffer();
  std::string name_;
  bool bound_ = false;
  int16_t handle_ = -1;
  bool output_ = false;
  int error_ = 0;
  std::string buffer_;
  size_t readPos_ = 0;
  bool atCtrlZ_ = false;
  bool sourceEnd_ = false;
};

// A pending "drive not ready" (152) of the program's buffered text I/O;
// reading it clears it.
int TakePendingTextError();
void SetPendingTextError(int code);

}  // namespace platform
