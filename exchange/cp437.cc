// Code page 437 to UTF-8 and back (see cp437.h): the code points of bytes
// 128..255, a table of each byte's UTF-8 form built from them once, and
// for the way back the byte of each code point, looked up in the same list.
#include "exchange/cp437.h"

#include <array>

namespace exchange {

namespace {

// The code point of each byte from 128 up.
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

struct Utf8Form {
  char bytes[3];
  uint8_t length;
};

constexpr std::array<Utf8Form, 256> MakeForms() {
  std::array<Utf8Form, 256> forms{};
  for (int b = 0; b < 256; ++b) {
    const uint32_t c = b < 128 ? static_cast<uint32_t>(b) : kHigh[b - 128];
    Utf8Form& f = forms[b];
    if (c < 0x80) {
      f.bytes[0] = static_cast<char>(c);
      f.length = 1;
    } else if (c < 0x800) {
      f.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
      f.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
      f.length = 2;
    } else {
      f.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
      f.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      f.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
      f.length = 3;
    }
  }
  return forms;
}

constexpr std::array<Utf8Form, 256> kForms = MakeForms();

// The byte of each code point up to the highest the code page has (0 for
// none: byte 0 is ASCII and never looked up here), built from kHigh once.
constexpr uint32_t kHighestCodePoint = 0x25A0;
struct ByteOfCodePoint {
  uint8_t bytes[kHighestCodePoint + 1];
};
constexpr ByteOfCodePoint MakeBytes() {
  ByteOfCodePoint t{};
  for (int i = 0; i < 128; ++i) t.bytes[kHigh[i]] = static_cast<uint8_t>(128 + i);
  return t;
}
constexpr ByteOfCodePoint kBytes = MakeBytes();

// The byte of a code point from 128 up; false when the code page has none.
bool HighByte(uint32_t c, uint8_t* out) {
  if (c > kHighestCodePoint || kBytes.bytes[c] == 0) return false;
  *out = kBytes.bytes[c];
  return true;
}

// The code point at the start of text and its length in bytes; false when
// the bytes there are not valid UTF-8 (overlong forms, surrogates and code
// points beyond U+10FFFF included). *length is then 1.
bool DecodeUtf8(std::string_view text, uint32_t* c, size_t* length) {
  const auto at = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  *length = 1;
  const uint8_t b = at(0);
  size_t n = 0;
  uint32_t v = 0, least = 0;
  if (b < 0x80) {
    *c = b;
    return true;
  } else if ((b & 0xE0) == 0xC0) {
    n = 2, v = b & 0x1F, least = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, v = b & 0x0F, least = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, v = b & 0x07, least = 0x10000;
  } else {
    return false;
  }
  if (text.size() < n) return false;
  for (size_t i = 1; i < n; ++i) {
    if ((at(i) & 0xC0) != 0x80) return false;
    v = (v << 6) | (at(i) & 0x3F);
  }
  if (v < least || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  *c = v;
  *length = n;
  return true;
}

}  // namespace

void AppendCp437AsUtf8(std::string_view bytes, std::string* out) {
  for (const char ch : bytes) {
    const uint8_t b = static_cast<uint8_t>(ch);
    if (b < 0x80) {
      out->push_back(ch);
    } else {
      const Utf8Form& f = kForms[b];
      out->append(f.bytes, f.length);
    }
  }
}

bool AppendUtf8AsCp437(std::string_view text, std::string* out, std::string* bad) {
  size_t i = 0;
  while (i < text.size()) {
    // A run of ASCII in one piece.
    size_t ascii = i;
    while (ascii < text.size() && static_cast<uint8_t>(text[ascii]) < 0x80) ++ascii;
    out->append(text.data() + i, ascii - i);
    i = ascii;
    if (i == text.size()) break;
    uint32_t c = 0;
    size_t length = 1;
    uint8_t byte = 0;
    if (!DecodeUtf8(text.substr(i), &c, &length) || !HighByte(c, &byte)) {
      bad->assign(text.substr(i, length));
      return false;
    }
    out->push_back(static_cast<char>(byte));
    i += length;
  }
  return true;
}

std::string_view TrimTrailingBlanks(std::string_view bytes) {
  size_t n = bytes.size();
  while (n > 0 && bytes[n - 1] == ' ') --n;
  return bytes.substr(0, n);
}

}  // namespace exchange
