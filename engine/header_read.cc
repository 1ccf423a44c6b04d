// Taking the headers of a store's files from their bytes (header_read.h).
#include "engine/header_read.h"

#include "engine/status.h"
#include "engine/stores.h"

namespace engine {

uint8_t TakeDataHeader(const uint8_t bytes[kDataHeaderSize], KeyDescriptor* d,
                       uint8_t* keyCount) {
  inner::TakeHeaderImage(bytes, 0, d, keyCount);
  // Handed back unjudged; no status is set here.
  return bytes[kNotClosedAt];
}

void TakeKeyHeader(const uint8_t bytes[kKeyHeaderSize], int k, KeyDescriptor* d) {
  inner::TakeHeaderImage(bytes, k, d, nullptr);
}

int16_t KeyLengthOfPageSize(uint32_t pageSize, int* length) {
  // Widened to 64 bits first, so taking 564 from a size that reads as negative cannot overflow.
  const int64_t rest = static_cast<int64_t>(static_cast<int32_t>(pageSize)) - PageSizeFor(0);
  if (rest % kMaxItems != 0) return kPageSizeForm;
  const int64_t n = rest / kMaxItems;
  // A size of 1184 leaves 620, so length 10; 564 leaves 0 and 502 leaves -62, both multiples of 62
  // but refused here with *length untouched.
  if (n < 1 || n > kMaxKeyLength) return kPageSizeKeyLength;
  *length = static_cast<int>(n);
  return 0;
}

}  // namespace engine
