// Benchmark of rekey's two rebuilds: 100,000 customers and 100,000 activities
// of mixed lengths (one to twenty sections), written as the application
// would leave them, rebuilt with the program's own start-up (EMS page pool)
// and steps. Reports records per second for each phase of each rebuild and
// peak memory (the process's resident set and the emulated heap's use).
// Usage: bench_rekey [customers] [activities] [noems]
//   noems: the machine has no expanded memory (8 page buffers on the heap)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "appdb/program_start.h"
#include "appdb/startup.h"
#include "engine/le.h"
#include "engine/status.h"
#include "platform/ems_manager.h"
#include "platform/heap.h"
#include "rekey/fix_steps.h"
#include "rekey/rebuild_store.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point PhaseStart;
double PhaseSeconds[4];
rekey::RebuildPhase Current = rekey::RebuildPhase::kCopy;
bool InRebuild = false;
uint32_t LowestFreeHeap = 0xFFFFFFFF;

void NoteHeap() {
  LowestFreeHeap = std::min(LowestFreeHeap, platform::MemAvail());
}

void OnPhase(rekey::RebuildPhase phase) {
  const auto now = Clock::now();
  if (InRebuild) {
    PhaseSeconds[static_cast<int>(Current)] +=
        std::chrono::duration<double>(now - PhaseStart).count();
  }
  NoteHeap();
  Current = phase;
  PhaseStart = now;
  InRebuild = true;
}

void EndRebuild() {
  OnPhase(rekey::RebuildPhase::kEnd);
  InRebuild = false;
}

void Header(std::vector<uint8_t>& slot, uint32_t size, int32_t keys) {
  slot.assign(size, 0);
  engine::PutI32(slot.data(), -1);
  engine::PutU32(slot.data() + 12, size);
  engine::PutI32(slot.data() + 16, keys);
  slot[20] = 1;  // not closed, as the application left it
}

void Field(uint8_t* at, const std::string& text, size_t width) {
  std::memset(at, ' ', width);
  std::memcpy(at, text.data(), std::min(width, text.size()));
}

void WriteCustomers(int count) {
  std::ofstream out("CUSTDB._DA", std::ios::binary | std::ios::trunc);
  std::vector<uint8_t> slot;
  Header(slot, 297, 4);
  engine::PutI32(slot.data() + 8, count);
  out.write(reinterpret_cast<const char*>(slot.data()), 297);
  uint32_t seed = 12345;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> r(297, 'x');
    std::memset(r.data(), 0, 4);
    seed = seed * 1103515245u + 12345u;
    char number[8];
    std::snprintf(number, sizeof number, "%06u", (seed >> 8) % 1000000u);
    Field(&r[4], number, 6);
    Field(&r[10], "K2" + std::to_string(seed % 5000), 10);
    Field(&r[20], "K3" + std::to_string(seed % 70), 10);
    Field(&r[51], " customer name " + std::to_string(i), 32);
    out.write(reinterpret_cast<const char*>(r.data()), 297);
  }
}

// Lengths: most records short, some of a few sections, a few long.
uint32_t NoteLength(uint32_t i) {
  const uint32_t pick = (i * 2654435761u) >> 24;  // 0..255
  if (pick < 160) return pick * 2;
  if (pick < 240) return 500 + pick * 8;
  return 9600 - (pick - 240) * 300;
}

int64_t WriteActivities(int count) {
  std::ofstream out("ACTDB._DA", std::ios::binary | std::ios::trunc);
  std::vector<uint8_t> slot;
  Header(slot, 512, 2);
  int64_t slots = 0;
  out.write(reinterpret_cast<const char*>(slot.data()), 512);
  for (int i = 0; i < count; ++i) {
    const uint32_t n = NoteLength(static_cast<uint32_t>(i));
    std::vector<uint8_t> r(92 + n, 'n');
    std::memset(r.data(), 0, 4);
    char key[20];
    std::snprintf(key, sizeof key, "%06d%02d%02d%02d%04d", i % 100000, 90 + i % 10,
                  1 + i % 12, 1 + i % 28, i % 10000);
    Field(&r[4], key, 16);
    Field(&r[20], "activity text " + std::to_string(i), 60);
    engine::PutU16(&r[90], static_cast<uint16_t>(n));
    // Head, then continuations in the following slots.
    size_t at = 0;
    int64_t number = slots + 1;
    bool first = true;
    while (first || at < r.size()) {
      std::vector<uint8_t> s(512, 0);
      const size_t room = first ? 506 : 505;
      const size_t take = std::min(room, r.size() - at);
      std::memcpy(&s[first ? 0 : 1], &r[at], take);
      if (!first) s[0] = 1;
      at += take;
      engine::PutU16(&s[506], static_cast<uint16_t>(take));
      engine::PutI32(&s[508], at < r.size() ? static_cast<int32_t>(number + 1) : 0);
      out.write(reinterpret_cast<const char*>(s.data()), 512);
      ++number;
      first = false;
    }
    slots = number - 1;
  }
  out.seekp(8);
  uint8_t used[4];
  engine::PutI32(used, static_cast<int32_t>(slots));
  out.write(reinterpret_cast<const char*>(used), 4);
  return slots;
}

struct Phases {
  double seconds[4] = {};
};

Phases TakePhases() {
  Phases p;
  for (int i = 0; i < 4; ++i) {
    p.seconds[i] = PhaseSeconds[i];
    PhaseSeconds[i] = 0;
  }
  return p;
}

void Report(const char* store, const Phases& phases, int records, int keys) {
  const char* names[] = {"copy", "hand-over", "keys", "end (close)"};
  for (int p = 0; p < 4; ++p) {
    const double s = phases.seconds[p];
    if (p == 3) {  // the close writes the pages left in the pool
      std::printf("%-7s %-12s %8.3f s\n", store, names[p], s);
      continue;
    }
    const double per = p == 2 ? static_cast<double>(records) * keys : records;
    std::printf("%-7s %-12s %8.3f s  %12.0f %s/s\n", store, names[p], s, s > 0 ? per / s : 0.0,
                p == 2 ? "keys" : "records");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int customers = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int activities = argc > 2 ? std::atoi(argv[2]) : 100000;
  char pattern[] = "/tmp/bench_rekey_XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) return 1;

  WriteCustomers(customers);
  const int64_t sections = WriteActivities(activities);
  std::printf("%d customers, %d activities in %lld sections\n", customers, activities,
              static_cast<long long>(sections));

  appdb::StartProgramParts();
  if (argc > 3 && std::strcmp(argv[3], "noems") == 0) platform::UninstallEmsManager();
  appdb::DatabaseStartUp(&appdb::EmsPoolRequest, &appdb::HeapToUse, appdb::VarRecordSize);
  std::printf("page pool: %d buffers in EMS, heap %u bytes free of %u\n", appdb::EmsPoolRequest,
              platform::MemAvail(), platform::kDefaultHeapSize);
  const uint32_t freeAtStart = platform::MemAvail();
  rekey::RebuildPhaseObserver = OnPhase;

  const auto t0 = Clock::now();
  const rekey::StepResult c = rekey::FixCustomers();
  EndRebuild();
  const Phases customerPhases = TakePhases();
  const auto t1 = Clock::now();
  const rekey::StepResult a = rekey::FixActivities();
  EndRebuild();
  const Phases activityPhases = TakePhases();
  const auto t2 = Clock::now();
  std::printf("\n");
  if (!c.ok || !a.ok) {
    std::printf("rebuild failed: %d %d\n", c.error, a.error);
    return 1;
  }
  Report("CUSTDB", customerPhases, customers, 4);
  Report("ACTDB", activityPhases, activities, 2);
  std::printf("CUSTDB total %.3f s, ACTDB total %.3f s\n",
              std::chrono::duration<double>(t1 - t0).count(),
              std::chrono::duration<double>(t2 - t1).count());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident set %ld KiB; emulated heap: %u bytes free after start-up, "
              "%u at the lowest phase boundary\n",
              usage.ru_maxrss, freeAtStart, LowestFreeHeap);
  appdb::DatabaseShutDown();
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return 0;
}
