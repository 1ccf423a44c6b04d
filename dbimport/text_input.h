// A file read from its start in large pieces, for the text formats: the
// bytes come out as a window that the reader consumes and refills.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dbimport {

class TextInput {
 public:
  TextInput() = default;
  ~TextInput();
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  // Opens path; false with *error (the path and the system's words).
  bool Open(const std::string& path, std::string* error);
  // The bytes not consumed yet (at least `wanted` of them unless the file
  // ends first); false with *error on a read failure.
  bool Fill(size_t wanted, std::string* error);
  std::string_view window() const {
    return std::string_view(buffer_).substr(begin_);
  }
  void Consume(size_t n) { begin_ += n; }
  bool atEnd() const { return eof_ && begin_ == buffer_.size(); }
  bool eof() const { return eof_; }

 private:
  static constexpr size_t kPiece = 1 << 20;
  int fd_ = -1;
  std::string path_;
  std::string buffer_;
  size_t begin_ = 0;
  bool eof_ = false;
};

}  // namespace dbimport
