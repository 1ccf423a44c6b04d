// Areas the formats keep zero (zero_bytes.h).
#include "storecheck/zero_bytes.h"

#include <algorithm>
#include <vector>

#include "storecheck/words.h"

namespace storecheck {

namespace {

constexpr uint64_t kBlockBytes = uint64_t{1} << 16;

std::string Hex(uint8_t b) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[b >> 4] + kHex[b & 15];
}

}  // namespace

bool FindNonZeroBytes(const ReadOnlyFile& file, uint64_t offset, uint64_t length,
                      NonZeroBytes* found, std::string* why) {
  *found = NonZeroBytes{};
  std::vector<uint8_t> block(static_cast<size_t>(std::min(length, kBlockBytes)));
  for (uint64_t done = 0; done < length;) {
    const uint64_t want = std::min<uint64_t>(length - done, block.size());
    const int64_t got = file.ReadAt(offset + done, block.data(), want, why);
    if (got < 0) return false;
    for (int64_t i = 0; i < got; ++i) {
      if (block[static_cast<size_t>(i)] == 0) continue;
      if (found->count++ == 0) {
        found->first = done + static_cast<uint64_t>(i);
        found->value = block[static_cast<size_t>(i)];
      }
    }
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
