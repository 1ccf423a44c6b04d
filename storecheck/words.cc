// Numbers and keys in reports (words.h).
#include "storecheck/words.h"

namespace storecheck {

// Turns counts, keys and tallies into the text of reports. Counted builds on Thousands and
// ReportTallyText on both, so the grouping of digits is decided in one place.
std::string Thousands(int64_t n) {
  const bool negative = n < 0;
  // Adding 1 before the sign change keeps the lowest int64_t from overflowing; the unsigned 1 then
  // restores the magnitude.
  std::string digits = std::to_string(negative ? -(n + 1) + uint64_t{1} : uint64_t(n));
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: 1234567 gets one at i = 1 (six
    // left) and at i = 4 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

std::string Quoted(std::string_view key) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char ch : key) {
    // A plain char may be signed, and a negative value would index outside kHex below.
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out + "\"";
}

std::string Counted(int64_t n, std::string_view one, std::string_view many) {
  return Thousands(n) + " " + std::string(n == 1 ? one : many);
}

std::string ReportTallyText(const appdb::ReportTally& t) {
  std::string text = Counted(t.total, "entry", "entries") + ": " +
                     Counted(t.duplicates, "duplicate", "duplicates") + ", " +
                     Thousands(t.unreadable) + " not readable";
  if (t.torn > 0) text += ", " + Thousands(t.torn) + " torn";
  if (t.repeated > 0) {
    text += "; " + Counted(t.repeated, "repeats an earlier entry", "repeat earlier entries");
  }
  return text;
}

}  // namespace storecheck
