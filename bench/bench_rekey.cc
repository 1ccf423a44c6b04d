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
#include "bench/old_data_files.h"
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

  bench::WriteOldCustomers(customers, /*distinctNumbers=*/false);
  const int64_t sections = bench::WriteOldActivities(activities);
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
