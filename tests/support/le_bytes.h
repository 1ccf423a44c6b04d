// Little-endian pieces of hand-built file images for tests: 16- and 32-bit
// values put into and read from a byte image at an offset (every offset is
// checked against the image's size).
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/support/files.h"

namespace test_support {

// The low 16 (32) bits of v at bytes at .. at + 1 (at + 3).
void Put16(Bytes& b, size_t at, uint32_t v);
void Put32(Bytes& b, size_t at, int64_t v);
// The 32 bits at bytes at .. at + 3, signed.
int32_t Get32(const Bytes& b, size_t at);

}  // namespace test_support
