// Benchmark of key insertion: 1,000,000 inserts of random and of ascending
// keys of lengths 6 and 32 into one store, with the 8-buffer pool and with a
// 45-buffer pool. Reports inserts per second and index-file reads and writes
// per insert (raw read and write calls on the index file's handle).
//
// Usage: bench_btree [count]   (default 1000000; runs in a temporary
// directory that it removes afterwards)
//
// Figures measured (Release, 1,000,000 inserts per run, a shared 2-core
// Linux machine, index file in /tmp; no journal):
//   buffers  L   order       inserts/s  reads/insert  writes/insert
//   8        6   random        110,469         2.573          1.215
//   8        6   ascending     655,996         0.001          0.033
//   8        32  random         96,999         2.573          1.259
//   8        32  ascending     434,129         0.001          0.066
//   45       6   random        123,594         1.958          1.200
//   45       6   ascending     658,368         0.000          0.032
//   45       32  random        103,098         1.958          1.244
//   45       32  ascending     466,966         0.000          0.064
// Random keys make a four-level tree whose leaves and lower inner pages are
// mostly not in the pool: about one read per level below the pages that
// stay hot, and one write-back of a dirty evicted page per insert. Ascending
// keys fill the rightmost pages to 62 (a full page first shifts into its
// left neighbour), so pages are read almost never and written once when
// evicted full.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/dos_file.h"
#include "engine/store_format.h"
#include "engine/guards.h"
#include "engine/page_pool.h"
#include "engine/status.h"
#include "engine/tree_check.h"
#include "platform/dos_calls.h"
#include "platform/heap.h"

namespace {

constexpr uint32_t kArena = 4 * 1024 * 1024;
constexpr uint32_t kBufferHeap = 3056 + 32;

int16_t IndexHandle = -1;
uint64_t IndexReads = 0;
uint64_t IndexWrites = 0;

void CountRead(int16_t handle, uint16_t) {
  if (handle == IndexHandle) ++IndexReads;
}
void CountWrite(int16_t handle, uint16_t) {
  if (handle == IndexHandle) ++IndexWrites;
}

bool StartEngine(int buffers) {
  platform::HeapReset(kArena);
  engine::EngineUnitStart();
  uint32_t result;
  if (buffers == engine::kMinPageBuffers) {
    result = engine::EngineSetUp(false, engine::kPoolCapFlag | (256 * 1024), 0);
  } else {
    const uint32_t keep = platform::MemAvail() - static_cast<uint32_t>(buffers) * kBufferHeap;
    result = engine::EngineSetUp(false, keep, 0);
  }
  if (!engine::EngineOk || result != static_cast<uint32_t>(buffers)) {
    std::fprintf(stderr, "set-up failed: %d (%u buffers)\n", engine::EngineError, result);
    return false;
  }
  return true;
}

// Key n: six decimal digits, then (for longer keys) letters derived from n.
std::string KeyOf(uint32_t n, int length) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06u", n % 1000000u);
  std::string key = digits;
  for (int i = 6; i < length; ++i) key += static_cast<char>('A' + (n * 31u + i * 7u) % 26u);
  return key;
}

struct Result {
  double seconds = 0;
  uint64_t reads = 0;
  uint64_t writes = 0;
  bool ok = false;
};

Result Run(int buffers, int keyLength, bool ascending, uint32_t count) {
  Result r;
  if (!StartEngine(buffers)) return r;
  engine::KeySpecs specs = {};
  specs[0].length = static_cast<uint8_t>(keyLength);
  engine::CreateStore("BENCH", 21, 1, specs);
  engine::RecordStore* store = nullptr;
  engine::OpenStore(&store, "BENCH", false, false, false, false);
  if (!engine::EngineOk) {
    std::fprintf(stderr, "open failed: %d\n", engine::EngineError);
    return r;
  }
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  if (!ascending) std::shuffle(order.begin(), order.end(), std::mt19937(12345u));

  IndexHandle = store->IndexFile.handle;
  IndexReads = IndexWrites = 0;
  platform::Seam.onRead = &CountRead;
  platform::Seam.onWrite = &CountWrite;
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < count; ++i) {
    engine::InsertKey(store, 1, static_cast<engine::RecRef>(i + 1), KeyOf(order[i], keyLength));
    if (!engine::EngineOk) {
      std::fprintf(stderr, "insert %u failed: %d\n", i, engine::EngineError);
      return r;
    }
  }
  const auto end = std::chrono::steady_clock::now();
  platform::Seam.onRead = nullptr;
  platform::Seam.onWrite = nullptr;
  r.seconds = std::chrono::duration<double>(end - start).count();
  r.reads = IndexReads;
  r.writes = IndexWrites;
  const std::string fault = engine::CheckTree(store, 1);
  if (!fault.empty()) std::fprintf(stderr, "tree check: %s\n", fault.c_str());
  engine::CloseStore(&store);
  engine::EngineShutDown();
  r.ok = fault.empty();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t count = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10))
                                  : 1000000u;
  char pattern[] = "/tmp/benchbtree.XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) return 1;
  std::printf("%u inserts per run\n", count);
  std::printf("%-8s %-4s %-10s %14s %12s %12s\n", "buffers", "L", "order", "inserts/s",
              "reads/ins", "writes/ins");
  int failures = 0;
  for (int buffers : {8, 45}) {
    for (int length : {6, 32}) {
      for (bool ascending : {false, true}) {
        const Result r = Run(buffers, length, ascending, count);
        if (!r.ok) ++failures;
        std::printf("%-8d %-4d %-10s %14.0f %12.3f %12.3f\n", buffers, length,
                    ascending ? "ascending" : "random", r.seconds > 0 ? count / r.seconds : 0.0,
                    static_cast<double>(r.reads) / count, static_cast<double>(r.writes) / count);
        std::fflush(stdout);
        unlink(engine::ForceExtension("BENCH", engine::kDataExtension).c_str());
        unlink(engine::ForceExtension("BENCH", engine::kIndexExtension).c_str());
      }
    }
  }
  if (chdir("/tmp") == 0) rmdir(pattern);
  return failures == 0 ? 0 : 1;
}
