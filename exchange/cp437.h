// Code page 437 to UTF-8: the texts of the databases are bytes of the DOS
// code page; exports carry them as UTF-8. Bytes 0..127 are ASCII (control
// characters included, as the standard mapping of the code page has them);
// bytes 128..255 are the code page's letters, symbols and box drawing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace exchange {

// Appends the UTF-8 form of the code page 437 bytes to out.
void AppendCp437AsUtf8(std::string_view bytes, std::string* out);

// The bytes without their trailing blanks (character 32 only).
std::string_view TrimTrailingBlanks(std::string_view bytes);

}  // namespace exchange
