// Little-endian pieces of hand-built file images (see le_bytes.h).
#include "tests/support/le_bytes.h"

namespace test_support {

// Splits and joins integers by shifts, so the image is little-endian whatever the host's byte
// order.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes& b, size_t at, int64_t v) {
  // The conversion keeps the low 32 bits, also of negative values: -1 is stored as four FF bytes.
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(u >> (8 * i));
}

int32_t Get32(const Bytes& b, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b.at(at + i)) << (8 * i);
  return static_cast<int32_t>(u);
}

}  // namespace test_support
