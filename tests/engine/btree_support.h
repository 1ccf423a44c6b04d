// Test support for the B-tree tests: a fresh temporary directory, a fresh
// heap and engine with exactly 8 (or 45) page buffers, stores created and
// opened by name, the expected on-disk form of index pages written from the
// page layout, and reads of the index file's raw bytes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/btree.h"
#include "engine/engine.h"
#include "engine/guards.h"
#include "engine/page_pool.h"
#include "engine/record_store.h"
#include "engine/status.h"
#include "engine/tree_check.h"
#include "platform/heap.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace btree_test {

constexpr uint32_t kArena = 2 * 1024 * 1024;
constexpr uint32_t kBufferHeap = 3056 + 32;  // one page buffer and its descriptor

// An item as the page layout describes it.
struct DiskItem {
  int32_t ref;
  int32_t child;
  std::string key;
};

inline void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

// The bytes of a page of key length L as written to the index file: item
// count, leftmost child, then per item RecRef, child, and L + 1 key bytes
// (the characters, a zero byte, zeros after it).
inline std::vector<uint8_t> DiskPage(int keyLength, int32_t leftmost,
                                     const std::vector<DiskItem>& items) {
  std::vector<uint8_t> out;
  Put16(out, static_cast<uint16_t>(items.size()));
  Put32(out, leftmost);
  for (const DiskItem& item : items) {
    Put32(out, item.ref);
    Put32(out, item.child);
    for (int i = 0; i <= keyLength; ++i) {
      out.push_back(i < static_cast<int>(item.key.size()) ? static_cast<uint8_t>(item.key[i])
                                                          : 0);
    }
  }
  return out;
}

// The 26-byte key header: FreeHead, FreeCount, UsedCount, page size,
// RootPage, duplicates, reserved, EntryCount.
inline std::vector<uint8_t> DiskKeyHeader(int32_t freeHead, int32_t freeCount,
                                          int32_t usedCount, int keyLength, int32_t root,
                                          bool duplicates, int32_t entries) {
  std::vector<uint8_t> out;
  Put32(out, freeHead);
  Put32(out, freeCount);
  Put32(out, usedCount);
  Put32(out, 62 * keyLength + 564);
  Put32(out, root);
  out.push_back(duplicates ? 1 : 0);
  out.push_back(0);
  Put32(out, entries);
  return out;
}

using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t offset, size_t n) {
  if (offset >= bytes.size()) return {};
  const size_t end = offset + n < bytes.size() ? offset + n : bytes.size();
  return std::vector<uint8_t>(bytes.begin() + static_cast<long>(offset),
                              bytes.begin() + static_cast<long>(end));
}

inline void PatchFile(const std::string& name, size_t offset, const std::vector<uint8_t>& bytes) {
  std::fstream f(name, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A five-digit key: numbers sort as their keys do.
inline std::string Num(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%05d", n);
  return text;
}

class BtreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.MakeAndEnter("/tmp/btreetest.XXXXXX"));
    platform::HeapReset(kArena);
    engine::EngineUnitStart();
    StartEngine(8);
  }
  void TearDown() override {
    if (engine::EngineReady) engine::EngineShutDown();
    dir_.Leave();
  }

  // Exactly `buffers` conventional page buffers.
  void StartEngine(int buffers) {
    uint32_t result;
    if (buffers == engine::kMinPageBuffers) {
      result = engine::EngineSetUp(false, engine::kPoolCapFlag | (256 * 1024), 0);
    } else {
      const uint32_t keep = platform::MemAvail() - static_cast<uint32_t>(buffers) * kBufferHeap;
      result = engine::EngineSetUp(false, keep, 0);
    }
    ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
    ASSERT_EQ(result, static_cast<uint32_t>(buffers));
  }

  // Creates and opens a store with keys of the given lengths and flags.
  engine::RecordStore* Make(const std::string& name, std::vector<engine::KeySpec> keys,
                            int32_t recordLength = 32) {
    engine::KeySpecs specs = {};
    for (size_t i = 0; i < keys.size(); ++i) specs[i] = keys[i];
    engine::CreateStore(name, recordLength, static_cast<uint16_t>(keys.size()), specs);
    EXPECT_TRUE(engine::EngineOk) << "create " << engine::EngineError;
    return Open(name);
  }
  engine::RecordStore* Open(const std::string& name) {
    engine::RecordStore* store = nullptr;
    engine::OpenStore(&store, name, false, false, false, false);
    EXPECT_TRUE(engine::EngineOk) << "open " << engine::EngineError;
    return store;
  }
  void Close(engine::RecordStore** store) {
    engine::CloseStore(store);
    EXPECT_TRUE(engine::EngineOk) << "close " << engine::EngineError;
  }

  // The helpers below are public, for scenario tables outside the fixture.
 public:
  static void Insert(engine::RecordStore* store, int key, engine::RecRef ref,
                     const std::string& text) {
    engine::InsertKey(store, key, ref, text);
    ASSERT_TRUE(engine::EngineOk) << "insert " << text << ": " << engine::EngineError;
  }
  static void Remove(engine::RecordStore* store, int key, engine::RecRef ref,
                     const std::string& text) {
    engine::RemoveKey(store, key, ref, text);
    ASSERT_TRUE(engine::EngineOk) << "remove " << text << ": " << engine::EngineError;
  }
  // Inserts the keys Num(from) .. Num(to), with RecRef 1000 + n.
  static void InsertRange(engine::RecordStore* store, int key, int from, int to, int step = 1) {
    for (int n = from; n <= to; n += step) Insert(store, key, 1000 + n, Num(n));
  }
  // Inserts Num(n) with RecRef 1000 + n for n = 1, 2, ... until the tree
  // of key has the given shape (399 keys at the most); answers the highest n
  // inserted. The caller asserts the shape.
  static int InsertUntilShape(engine::RecordStore* store, int key, const std::string& shape) {
    int n = 0;
    while (engine::TreeShape(store, key) != shape && n < 399) {
      ++n;
      Insert(store, key, 1000 + n, Num(n));
    }
    return n;
  }
  static void ExpectSound(engine::RecordStore* store, int key) {
    EXPECT_EQ(engine::CheckTree(store, key), "");
  }

  // The bytes of page `page` of key `key` as far as `size` reaches, from the
  // index file after a flush.
  static std::vector<uint8_t> PageOnDisk(engine::RecordStore* store, const std::string& name,
                                         int key, int32_t page, size_t size) {
    engine::FlushStore(store);
    EXPECT_TRUE(engine::EngineOk) << engine::EngineError;
    const size_t offset = static_cast<size_t>(page) * store->RowSize + store->Keys[key]->KeyBase;
    return Slice(ReadFileBytes(name + "._IX"), offset, size);
  }

 protected:
  test_support::TempDir dir_;
};

}  // namespace btree_test
