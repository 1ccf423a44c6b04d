// Test support for the variable-record layer (varrec_support.h).
#include "varrec_support.h"

#include <filesystem>

#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/status.h"
#include "platform/heap.h"
#include "varrec/section_buffer.h"

namespace varrec_test {

void VarrecTest::SetUp() {
  platform::HeapReset(kArenaBytes);
  engine::EngineUnitStart();
  varrec::VarRecUnitStart();
  engine::EngineSetUp(false, platform::MemAvail() - kPoolRoom, 0);
  ASSERT_TRUE(engine::EngineOk) << "engine set-up: " << engine::EngineError;

  ASSERT_TRUE(
      dir_.MakeAndEnter((std::filesystem::temp_directory_path() / "varrec-XXXXXX").string()));
}

void VarrecTest::TearDown() {
  if (store_ != nullptr) engine::CloseStore(&store_);
  varrec::FreeSectionBuffer();
  engine::EngineShutDown();
  dir_.Leave();
}

void VarrecTest::CreateAndOpen(uint32_t s) {
  engine::KeySpecs specs{};
  engine::CreateStore("VT", static_cast<int32_t>(s), 0, specs);
  ASSERT_TRUE(engine::EngineOk) << "create: " << engine::EngineError;
  Open();
}

void VarrecTest::Open() {
  engine::OpenStore(&store_, "VT", false, false, false, false);
  ASSERT_TRUE(engine::EngineOk) << "open: " << engine::EngineError;
}

void VarrecTest::Close() {
  engine::CloseStore(&store_);
  ASSERT_TRUE(engine::EngineOk) << "close: " << engine::EngineError;
}

Bytes SlotOf(const Bytes& file, uint32_t n, uint32_t s) {
  const size_t begin = static_cast<size_t>(n) * s;
  if (begin + s > file.size()) return {};
  return Bytes(file.begin() + begin, file.begin() + begin + s);
}

void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = v & 0xFF;
  p[1] = v >> 8;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}

uint32_t GetLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

Bytes Head(uint32_t s, const Bytes& data, uint16_t count, int32_t next) {
  Bytes slot(s, 0);
  for (size_t i = 0; i < data.size() && i < s - 6; ++i) slot[i] = data[i];
  PutLe16(&slot[s - 6], count);
  PutLe32(&slot[s - 4], static_cast<uint32_t>(next));
  return slot;
}

Bytes Continuation(uint32_t s, const Bytes& data, uint16_t count, int32_t next) {
  Bytes slot(s, 0);
  slot[0] = 1;
  for (size_t i = 0; i < data.size() && i < s - 7; ++i) slot[1 + i] = data[i];
  PutLe16(&slot[s - 6], count);
  PutLe32(&slot[s - 4], static_cast<uint32_t>(next));
  return slot;
}

Bytes Freed(uint32_t s, int32_t link, uint8_t filler) {
  Bytes slot(s, filler);
  PutLe32(&slot[0], static_cast<uint32_t>(link));
  return slot;
}

Bytes DataFile(uint32_t s, const std::vector<Bytes>& slots, int32_t freeHead,
               int32_t freeCount) {
  Bytes file(s, 0);
  PutLe32(&file[0], static_cast<uint32_t>(freeHead));
  PutLe32(&file[4], static_cast<uint32_t>(freeCount));
  PutLe32(&file[8], static_cast<uint32_t>(slots.size()));
  PutLe32(&file[12], s);
  // Bytes 16..19: key count 0; byte 20: NotClosed 0.
  for (const Bytes& slot : slots) file.insert(file.end(), slot.begin(), slot.end());
  return file;
}

Bytes Pattern(uint32_t n, uint32_t seed) {
  Bytes out(n);
  uint32_t x = seed * 2654435761u + 12345u;
  for (uint32_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

}  // namespace varrec_test
