// File bytes for tests, read and written with the C++ library (never
// through the code under test), and byte images joined end to end.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

// Writes the file anew with exactly these bytes (this text).
void WriteFileBytes(const std::string& name, const Bytes& bytes);
void WriteFileText(const std::string& name, const std::string& text);
// The whole file; empty when it cannot be read.
Bytes ReadFileBytes(const std::string& name);
bool FileThere(const std::string& name);
// The parts one after the other.
Bytes Concat(std::initializer_list<Bytes> parts);
// The bytes of a text.
Bytes Text(std::string_view s);
// count bytes of b from at on.
Bytes Slice(const Bytes& b, size_t at, size_t count);
// The names in a directory, sorted.
std::vector<std::string> DirectoryNames(const std::string& dir = ".");

}  // namespace test_support
