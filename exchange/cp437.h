// Code page 437 to UTF-8 and back: the texts of the databases are bytes of
// the DOS code page; exports carry them as UTF-8, imports take them back. Bytes 0..127 are ASCII (control
// characters included, as the standard mapping of the code page has them);
// bytes 128..255 are the code page's letters, symbols and box drawing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace exchange {

// Appends the UTF-8 form of the code page 437 bytes to out.
void AppendCp437AsUtf8(std::string_view bytes, std::string* out);

// Appends the code page 437 bytes of a UTF-8 text to out: each character
// back to the one byte that has it (the exact inverse of the above). False
// at the first character that is not valid UTF-8 or has no byte in the
// code page; *bad then holds that character as given (its UTF-8 bytes, or
// the invalid byte) and out holds the bytes before it.
bool AppendUtf8AsCp437(std::string_view text, std::string* out, std::string* bad);

// The bytes without their trailing blanks (character 32 only).
std::string_view TrimTrailingBlanks(std::string_view bytes);

}  // namespace exchange
