// Test support for record stores: a fresh temporary directory and heap per
// test, file byte helpers, hand-written header builders for fixtures, a
// countdown fault on the platform-call table, and the checks made after a
// failed operation (no file open, no heap taken, nothing registered).
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/dos_file.h"
#include "engine/record_store.h"
#include "engine/status.h"
#include "engine/stores.h"
#include "platform/dos_calls.h"
#include "platform/heap.h"
#include "tests/support/data_file_images.h"
#include "tests/support/files.h"
#include "tests/support/le_bytes.h"
#include "tests/support/temp_dir.h"

namespace store_test {

using test_support::Bytes;
using test_support::DirectoryNames;
using test_support::FileThere;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

inline int OpenFdCount() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the directory stream itself
}

// Little-endian pieces for hand-built fixtures.
using test_support::Get32;
using test_support::Put32;

// A data file of `slots` slots of recordLength bytes (slot 0 the header),
// every record slot filled with `fill`.
struct DataFixture {
  int32_t freeHead = -1;
  int32_t freeCount = 0;
  int32_t usedCount = 0;
  uint32_t recordLength = 32;
  int32_t keyCount = 0;
  uint8_t notClosed = 0;
  int slots = 1;
  uint8_t fill = 0;

  Bytes Build() const {
    // At least the 21 header bytes, whatever the record length says.
    Bytes b(std::max<size_t>(size_t{recordLength} * slots, 21), fill);
    std::fill(b.begin(), b.begin() + std::min<size_t>(recordLength, b.size()), uint8_t{0});
    test_support::PutHeader(
        b, {freeHead, freeCount, usedCount, recordLength, keyCount, notClosed});
    return b;
  }
};

struct KeyFixture {
  int keyLength = 10;
  int32_t freeHead = -1;
  int32_t freeCount = 0;
  int32_t usedCount = 0;
  int64_t pageSize = -1;  // -1: 62 * keyLength + 564
  int32_t rootPage = 0;
  uint8_t duplicates = 0;
  int32_t entryCount = 0;

  uint32_t PageSize() const {
    return pageSize >= 0 ? static_cast<uint32_t>(pageSize) : engine::PageSizeFor(keyLength);
  }
};

// An index file of `rows` rows (row 0 the key headers), rows after 0 zero.
inline Bytes BuildIndex(const std::vector<KeyFixture>& keys, int rows) {
  uint32_t rowSize = 0;
  for (const KeyFixture& k : keys) rowSize += engine::PageSizeFor(k.keyLength);
  Bytes b(static_cast<size_t>(rowSize) * rows, 0);
  uint32_t base = 0;
  for (const KeyFixture& k : keys) {
    Put32(b, base + 0, k.freeHead);
    Put32(b, base + 4, k.freeCount);
    Put32(b, base + 8, k.usedCount);
    Put32(b, base + 12, k.PageSize());
    Put32(b, base + 16, k.rootPage);
    b[base + 20] = k.duplicates;
    Put32(b, base + 22, k.entryCount);
    base += engine::PageSizeFor(k.keyLength);
  }
  return b;
}

// The platform-call table with every file entry counting down: the call
// that finds the countdown at 0 fails with `error`; the others run as usual.
struct CallCountdown {
  static inline int64_t remaining = -1;
  static inline bool fired = false;
  static inline int error = platform::kDosGeneralFailure;
  static bool Tick() {
    if (remaining == 0) {
      remaining = -1;
      fired = true;
      return true;
    }
    if (remaining > 0) --remaining;
    return false;
  }
  static int Create(const char* n, int16_t* h) {
    return Tick() ? error : platform::DefaultDosCalls().create(n, h);
  }
  static int Open(const char* n, uint8_t m, int16_t* h) {
    return Tick() ? error : platform::DefaultDosCalls().open(n, m, h);
  }
  static int Close(int16_t h) {
    // A failing close still gives the handle back to the host, as DOS would
    // after an error on a handle that it then forgets.
    if (Tick()) {
      platform::DefaultDosCalls().close(h);
      return error;
    }
    return platform::DefaultDosCalls().close(h);
  }
  static int Remove(const char* n) { return Tick() ? error : platform::DefaultDosCalls().remove(n); }
  static int Duplicate(int16_t h, int16_t* c) {
    return Tick() ? error : platform::DefaultDosCalls().duplicate(h, c);
  }
  static int Commit(int16_t h) { return Tick() ? error : platform::DefaultDosCalls().commit(h); }
};

class ScopedCallCountdown {
 public:
  ScopedCallCountdown(int64_t after, int error = platform::kDosGeneralFailure)
      : create_(&platform::DosCallTable::create, &CallCountdown::Create),
        open_(&platform::DosCallTable::open, &CallCountdown::Open),
        close_(&platform::DosCallTable::close, &CallCountdown::Close),
        remove_(&platform::DosCallTable::remove, &CallCountdown::Remove),
        duplicate_(&platform::DosCallTable::duplicate, &CallCountdown::Duplicate),
        commit_(&platform::DosCallTable::commit, &CallCountdown::Commit) {
    CallCountdown::remaining = after;
    CallCountdown::fired = false;
    CallCountdown::error = error;
  }
  ~ScopedCallCountdown() { CallCountdown::remaining = -1; }
  bool Fired() const { return CallCountdown::fired; }

 private:
  platform::ScopedDosCall<int (*)(const char*, int16_t*)> create_;
  platform::ScopedDosCall<int (*)(const char*, uint8_t, int16_t*)> open_;
  platform::ScopedDosCall<int (*)(int16_t)> close_;
  platform::ScopedDosCall<int (*)(const char*)> remove_;
  platform::ScopedDosCall<int (*)(int16_t, int16_t*)> duplicate_;
  platform::ScopedDosCall<int (*)(int16_t)> commit_;
};

// Every test in a fresh temporary directory with a fresh heap.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.MakeAndEnter("/tmp/store_test_XXXXXX"));
    platform::HeapReset();
    platform::RestoreDosCalls();
    platform::DisarmWriteFault();
    engine::inner::ClearStoreList();
    engine::ResetStatus();
    baseFds_ = OpenFdCount();
    baseHeap_ = platform::MemAvail();
  }
  void TearDown() override {
    platform::DisarmWriteFault();
    dir_.Leave();
  }

  // After a failed operation: nothing left behind in memory or open.
  void ExpectNothingHeld() {
    EXPECT_EQ(OpenFdCount(), baseFds_);
    EXPECT_EQ(platform::MemAvail(), baseHeap_);
    EXPECT_EQ(engine::inner::FirstStore(), nullptr);
  }

  static engine::KeySpec* Specs(std::vector<engine::KeySpec> keys) {
    static engine::KeySpecs specs;
    for (auto& s : specs) s = {};
    for (size_t i = 0; i < keys.size(); ++i) specs[i] = keys[i];
    return specs;
  }

  test_support::TempDir dir_;
  int baseFds_ = 0;
  uint32_t baseHeap_ = 0;
};

inline std::string Status() {
  return "EngineOk=" + std::to_string(engine::EngineOk) +
         " EngineError=" + std::to_string(engine::EngineError);
}

}  // namespace store_test
