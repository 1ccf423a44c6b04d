// Upper case of the console platform: a-z, and for bytes from 128 up the
// upper-case table of DOS for the United States and code page 437, which
// folds accented letters without a capital of their own to the plain one.
#include "platform/console.h"

#include <array>

namespace platform {

namespace {

constexpr std::array<uint8_t, 256> MakeUpperTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<uint8_t>(c - 'a' + 'A');
  t[0x81] = 0x9A;  // u diaeresis
  t[0x82] = 'E';   // e acute
  t[0x83] = 'A';   // a circumflex
  t[0x84] = 0x8E;  // a diaeresis
  t[0x85] = 'A';   // a grave
  t[0x86] = 0x8F;  // a ring
  t[0x87] = 0x80;  // c cedilla
  t[0x88] = 'E';   // e circumflex
  t[0x89] = 'E';   // e diaeresis
  t[0x8A] = 'E';   // e grave
  t[0x8B] = 'I';   // i diaeresis
  t[0x8C] = 'I';   // i circumflex
  t[0x8D] = 'I';   // i grave
  t[0x91] = 0x92;  // ae
  t[0x93] = 'O';   // o circumflex
  t[0x94] = 0x99;  // o diaeresis
  t[0x95] = 'O';   // o grave
  t[0x96] = 'U';   // u circumflex
  t[0x97] = 'U';   // u grave
  t[0x98] = 'Y';   // y diaeresis
  t[0xA0] = 'A';   // a acute
  t[0xA1] = 'I';   // i acute
  t[0xA2] = 'O';   // o acute
  t[0xA3] = 'U';   // u acute
  t[0xA4] = 0xA5;  // n tilde
  return t;
}

constexpr std::array<uint8_t, 256> kUpper = MakeUpperTable();

}  // namespace

uint8_t UpCase(uint8_t c) { return kUpper[c]; }

std::string UpCaseString(std::string_view s) {
  std::string result(s);
  for (char& c : result) c = static_cast<char>(kUpper[static_cast<uint8_t>(c)]);
  return result;
}

}  // namespace platform
