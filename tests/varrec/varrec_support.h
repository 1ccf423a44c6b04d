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
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/temp_dir.h"

namespace varrec_test {

using test_support::Bytes;

constexpr uint32_t kArenaBytes = 2u * 1024 * 1024;
// Heap left to the page pool at engine set-up (room for 12 page buffers).
constexpr uint32_t kPoolRoom = 12 * 3100;

// Starts the heap, the engine unit and the variable-record layer, sets the
// engine up and changes into a fresh temporary directory. The section buffer
// is not allocated; tests call AllocSectionBuffer themselves.
class VarrecTest : public test_support::FreshStateTest {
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

// The whole contents of a file (empty when it cannot be read).
inline Bytes FileBytes(const std::string& name) { return test_support::ReadFileBytes(name); }
using test_support::WriteFileBytes;
// Slot n of a data file image with s-byte slots.
Bytes SlotOf(const Bytes& file, uint32_t n, uint32_t s);

void PutLe16(uint8_t* p, uint16_t v);
void PutLe32(uint8_t* p, uint32_t v);
uint32_t GetLe32(const uint8_t* p);

// A head section of s bytes: data from offset 0, the count at s - 6 and the
// next field at s - 4; the rest zero.
Bytes Head(uint32_t s, const Bytes& data, uint16_t count, int32_t next);
// A continuation section: marker 1, data from offset 1, count, next.
Bytes Continuation(uint32_t s, const Bytes& data, uint16_t count, int32_t next);
// A freed slot: the free-chain link in its first 4 bytes, the rest filler.
Bytes Freed(uint32_t s, int32_t link, uint8_t filler = 0x5A);

// A data file of s-byte slots: the 21-byte header (free head, free count,
// used count = slots.size(), record length s, 0 keys, NotClosed 0), zero to
// the end of slot 0, then the slots.
Bytes DataFile(uint32_t s, const std::vector<Bytes>& slots, int32_t freeHead = -1,
               int32_t freeCount = 0);

// n bytes of a pattern that differs from byte to byte and from seed to seed.
Bytes Pattern(uint32_t n, uint32_t seed);

}  // namespace varrec_test
