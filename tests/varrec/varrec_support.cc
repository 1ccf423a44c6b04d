// Test support for the variable-record layer (varrec_support.h).
#include "varrec_support.h"

#include <filesystem>

#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/status.h"
#include "platform/heap.h"
#include "varrec/section_buffer.h"

namespace varrec_test {

// Gives each test a reset heap, started units and its own directory. Teardown closes the store and
// frees the section buffer while engine and heap still run, and leaves the directory last. The
// chained fixtures run the base set-up first because their buffer comes from that heap.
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

void ChainedWriteFixture::SetUp() {
  VarrecTest::SetUp();
  ASSERT_TRUE(varrec::AllocSectionBuffer(1024));
}

void ChainedReadFixture::SetUp() {
  VarrecTest::SetUp();
  ASSERT_TRUE(varrec::AllocSectionBuffer(4096));
  // 65520 + 64 = 65584 bytes; a read that writes past the limit shows as a guard byte no longer
  // 0xEE.
  destination_.assign(kLimit + kGuard, kUntouched);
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
  // A slot cut short by the end of the file gives an empty result: n = 2, s = 100 needs 300 bytes.
  if (begin + s > file.size()) return {};
  return Bytes(file.begin() + begin, file.begin() + begin + s);
}

Bytes Pattern(uint32_t n, uint32_t seed) {
  Bytes out(n);
  uint32_t x = seed * 2654435761u + 12345u;
  for (uint32_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of this generator repeat after very few steps.
    out[i] = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

}  // namespace varrec_test
