// File bytes for tests (see files.h).
#include "tests/support/files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace test_support {

// Moves whole files between disk and byte vectors, and cuts and joins such vectors. The streams
// are opened in binary mode, so that no newline translation changes a byte.
void WriteFileBytes(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::string& name, const std::string& text) {
  WriteFileBytes(name, Bytes(text.begin(), text.end()));
}

Bytes ReadFileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  // A stream that did not open equals the end iterator at once, which gives the empty result.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes Slice(const Bytes& b, size_t at, size_t count) {
  // at + count must not exceed b.size(); the iterators are not checked.
  return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + count));
}

bool FileThere(const std::string& name) { return std::filesystem::exists(name); }

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  // The iterator's order is unspecified, hence the sort below. It skips . and .. but yields
  // subdirectories, and throws when dir cannot be opened.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support
