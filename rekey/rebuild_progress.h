// What the running rebuild has done so far: its store, its phase, how far it
// is through the phase, and the records it kept and left out. The rebuilds
// keep it up to date through the few calls below; an observer (the progress
// shown on a terminal) is told at every step, and the run's summary reads
// it when a rebuild has ended. One rebuild runs at a time, so the state is
// program-wide; StartRebuildProgress resets it for the next rebuild.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/signals.h"
#include "rekey/interruption.h"
#include "rekey/rebuild_store.h"
#include "rekey/slot_census.h"

namespace rekey {

struct RebuildProgress {
  std::string store;    // the data-side name D
  std::string report;   // D._MS
  RebuildPhase phase = RebuildPhase::kCopy;
  bool started = false;  // the copy phase has begun
  int key = 0;           // key phase: the key being built, 1 .. keyCount
  int keyCount = 0;
  int64_t done = 0;      // copy phase: slots of D._SA passed; key phase: records
  int64_t total = 0;     // the slots of D._SA, or the records of the new file
  int64_t live = 0;      // live records met in the pass of key 1
  int64_t duplicates = 0;  // records dumped into the report for a taken key
  int64_t unreadable = 0;  // records dumped into the report as not readable
  bool chained = false;       // a store of chained records
  bool slotsCounted = false;  // the copy phase ended and every slot was accounted for
  SlotCounts slots;           // then: the old file's slots (slot_census.h)
};
extern RebuildProgress Progress;

// Called after every change of Progress (nil: nobody watches).
extern void (*RebuildProgressObserver)();

// A rebuild of store name ("D" or "D;I") begins: Progress starts afresh.
void StartRebuildProgress(std::string_view storeName, int keyCount);
// The copy phase begins on the set-aside file aside of slotLength-byte slots.
void StartCopyProgress(std::string_view aside, uint32_t slotLength);
// The pass of key k begins over records 1 .. records.
void StartKeyProgress(int k, int64_t records);
// The phase is done as far as done.
inline void StepProgress(int64_t done) {
  // A safe point: a signal held since the last one ends the run here
  // (interruption.h).
  if (platform::PendingSignal() != 0) EndInterruptedRun();
  Progress.done = done;
  if (RebuildProgressObserver != nullptr) RebuildProgressObserver();
}

// Records kept: the live records of the key phase less those left out there.
inline int64_t RecordsKept(const RebuildProgress& p) { return p.live - p.duplicates; }

}  // namespace rekey
