// Test support: a file opened for reading and writing through the DOS calls,
// and reads and writes at an offset through its handle (a seek, then the raw
// transfer), each checked to succeed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/dos_calls.h"

namespace testing_support {

inline int16_t OpenReadWrite(const char* name) {
  int16_t h = -1;
  EXPECT_EQ(platform::DosCalls.open(name, platform::kOpenReadWrite, &h), platform::kDosOk);
  return h;
}

// Writes all of bytes at offset.
inline void WriteAt(int16_t h, uint32_t offset, const std::string& bytes) {
  ASSERT_EQ(platform::DosSeekRaw(h, offset, platform::kSeekStart, nullptr), platform::kDosOk);
  uint16_t done = 0;
  ASSERT_EQ(platform::DosWriteRaw(h, bytes.data(), static_cast<uint16_t>(bytes.size()), &done),
            platform::kDosOk);
  ASSERT_EQ(done, bytes.size());
}

// Reads count bytes at offset: fewer where the file ends first.
inline std::string ReadAt(int16_t h, uint32_t offset, uint16_t count) {
  EXPECT_EQ(platform::DosSeekRaw(h, offset, platform::kSeekStart, nullptr), platform::kDosOk);
  std::string bytes(count, '\0');
  uint16_t done = 0;
  EXPECT_EQ(platform::DosReadRaw(h, bytes.data(), count, &done), platform::kDosOk);
  bytes.resize(done);
  return bytes;
}

}  // namespace testing_support
