// Areas the formats keep zero (zero_bytes.h).
#include "storecheck/zero_bytes.h"

#include <algorithm>
#include <cstring>

#include "storecheck/words.h"

namespace storecheck {

namespace {

// Bytes read at once: a whole page of the longest key.
constexpr uint64_t kBlockBytes = 4096;

// Scans an area of a file block by block for bytes other than zero and words the result. AllZero
// passes over clean blocks quickly, and only a block that fails it is searched byte by byte for
// the count and the first offender.
std::string Hex(uint8_t b) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[b >> 4] + kHex[b & 15];
}

bool AllZero(const uint8_t* p, size_t n) {
  // ORs everything together, eight bytes at a time; memcpy makes the load valid at any alignment.
  uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    any |= v;
  }
  for (; i < n; ++i) any |= p[i];
  return any == 0;
}

}  // namespace

bool FindNonZeroBytes(const ReadOnlyFile& file, uint64_t offset, uint64_t length,
                      NonZeroBytes* found, std::string* why) {
  *found = NonZeroBytes{};
  uint8_t block[kBlockBytes];
  for (uint64_t done = 0; done < length;) {
    const uint64_t want = std::min<uint64_t>(length - done, kBlockBytes);
    const int64_t got = file.ReadAt(offset + done, block, want, why);
    if (got < 0) return false;
    const auto n = static_cast<size_t>(got);
    if (!AllZero(block, n)) {
      for (size_t i = 0; i < n; ++i) {
        if (block[i] == 0) continue;
        if (found->count++ == 0) {
          // Relative to the area, not the block or the file: index 5 of the second block gives
          // 4101. NonZeroText adds its base to this.
          found->first = done + i;
          found->value = block[i];
        }
      }
    }
    // A short read is no failure, as the area is judged only as far as the file reaches. Stopping
    // here also keeps a read of 0 bytes from being repeated.
    if (static_cast<uint64_t>(got) < want) break;  // the file ends here
    done += want;
  }
  return true;
}

std::string NonZeroText(const NonZeroBytes& found, uint64_t base) {
  std::string text =
      "byte " + Thousands(static_cast<int64_t>(base + found.first)) + " is " + Hex(found.value);
  if (found.count > 1) text += " (" + Thousands(found.count) + " bytes are not zero)";
  return text;
}

}  // namespace storecheck
