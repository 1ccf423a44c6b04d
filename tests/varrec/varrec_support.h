// Test support for the variable-record layer: a fixture that starts the
// heap, the engine and the layer in a fresh temporary directory, and hand
// encoders of data files and sections written straight from the file
// formats (independent of the code under test).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/record_store.h"
#include "tests/support/data_file_images.h"
#include "tests/support/files.h"
#include "tests/support/le_bytes.h"
#include "tests/support/temp_dir.h"

namespace varrec_test {

using test_support::Bytes;
using test_support::Get32;
using test_support::Put16;
using test_support::Put32;

constexpr uint32_t kArenaBytes = 2u * 1024 * 1024;
// Heap left to the page pool at engine set-up (room for 12 page buffers).
constexpr uint32_t kPoolRoom = 12 * 3100;

// Starts the heap, the engine unit and the variable-record layer, sets the
// engine up and changes into a fresh temporary directory. The section buffer
// is not allocated; tests call AllocSectionBuffer themselves.
class VarrecTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates store "VT" with record length s and no keys and opens it.
  void CreateAndOpen(uint32_t s);
  // Opens an existing store "VT" (for hand-made data files).
  void Open();
  void Close();

  engine::RecordStore* store_ = nullptr;
  test_support::TempDir dir_;
};

// VarrecTest with a section buffer of 1024 bytes, for the tests that write
// and remove chained records.
class ChainedWriteFixture : public VarrecTest {
 protected:
  void SetUp() override;
};

// The longest chained record, and the guard bytes after it in a destination.
constexpr uint32_t kLimit = 65520;
constexpr uint32_t kGuard = 64;
// The destination's bytes before a read.
constexpr uint8_t kUntouched = 0xEE;

// VarrecTest with a section buffer of 4096 bytes and a destination for
// reads of whole records: kLimit + kGuard bytes, all kUntouched.
class ChainedReadFixture : public VarrecTest {
 protected:
  void SetUp() override;
  Bytes destination_;
};

// The whole contents of a file (empty when it cannot be read).
inline Bytes FileBytes(const std::string& name) { return test_support::ReadFileBytes(name); }
using test_support::WriteFileBytes;
// Slot n of a data file image with s-byte slots.
Bytes SlotOf(const Bytes& file, uint32_t n, uint32_t s);

// A head section of s bytes: data from offset 0, the count at s - 6 and the
// next field at s - 4; the rest zero.
inline Bytes Head(uint32_t s, const Bytes& data, uint16_t count, int32_t next) {
  return test_support::HeadSection(s, data, count, next);
}
// A continuation section: marker 1, data from offset 1, count, next.
inline Bytes Continuation(uint32_t s, const Bytes& data, uint16_t count, int32_t next) {
  return test_support::ContinuationSection(s, data, count, next);
}
// A freed slot: the free-chain link in its first 4 bytes, the rest filler.
inline Bytes Freed(uint32_t s, int32_t link, uint8_t filler = 0x5A) {
  return test_support::FreedSlot(s, link, filler);
}

// A data file of s-byte slots: the 21-byte header (free head, free count,
// used count = slots.size(), record length s, 0 keys, NotClosed 0), zero to
// the end of slot 0, then the slots.
inline Bytes DataFile(uint32_t s, const std::vector<Bytes>& slots, int32_t freeHead = -1,
                      int32_t freeCount = 0) {
  return test_support::DataFile({freeHead, freeCount, 0, s, 0, 0}, slots);
}

// n bytes of a pattern that differs from byte to byte and from seed to seed.
Bytes Pattern(uint32_t n, uint32_t seed);

}  // namespace varrec_test
