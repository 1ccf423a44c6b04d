// Areas that the formats keep zero (the rest of the data header's slot,
// the rest of each key's area in index row 0, the pages of a key above its
// UsedCount): whether the bytes of such an area that the file holds are all
// zero, and if not, where the first other byte is and how many there are,
// in words for a report.
#pragma once

#include <cstdint>
#include <string>

#include "storecheck/read_only_file.h"

namespace storecheck {

struct NonZeroBytes {
  int64_t count = 0;   // bytes of the area that are not zero
  uint64_t first = 0;  // offset of the first, from the start of the area
  uint8_t value = 0;   // its value
};

// The bytes at offset..offset + length - 1 of the file, as far as the file
// reaches; false with *why set when they cannot be read.
bool FindNonZeroBytes(const ReadOnlyFile& file, uint64_t offset, uint64_t length,
                      NonZeroBytes* found, std::string* why);

// "byte 30 is 0x41 (12 bytes are not zero)", counting bytes from `base`.
std::string NonZeroText(const NonZeroBytes& found, uint64_t base);

}  // namespace storecheck
