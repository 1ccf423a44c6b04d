// An interrupted rebuild of a store, as the files show it, so that every
// program names it instead of taking the half-built store for the database:
//   - copying: D._SA is there. It holds the store's records (rekey set the
//     data file aside and was stopped before the copy was complete); D._DA
//     and I._IX are the half-built new files. The records are counted as the
//     rebuild reads them (rebuild_scan.h).
//   - keying: no D._SA; D._DA has the store's record length, holds live
//     records and is marked not closed, every key header of I._IX says that
//     no page was handed out yet, and the fix log of rekey's step is there:
//     the new data file is complete (it holds every record) and the rebuild
//     was cut in its key phase (a rebuild's index writes reach the key
//     headers only at its end, and its step makes the fix log before it
//     begins). A store the application left not closed has its pages
//     counted in its key headers; data files written beside empty index
//     files by another tool (a sample database) come without fix logs.
// Either way running rekey finishes the rebuild.
#pragma once

#include <cstdint>
#include <string>

#include "appdb/rebuild_scan.h"

namespace appdb {

struct InterruptedRebuild {
  enum class State { kNone, kCopying, kKeying };
  State state = State::kNone;
  std::string recordsIn;   // the file that holds the records: D._SA or D._DA
  RebuildScanCount count;  // the live records found there (as the rebuild reads it)
};

// Looks in directory ("" the current one); reads only.
InterruptedRebuild FindInterruptedRebuild(const std::string& directory,
                                          const RebuildInputKind& kind);

// The words of the finding, the same in every program: "CUSTDB: a rebuild
// in progress: its records are in CUSTDB._SA (1,234 live records found
// there); rekey finishes the rebuild".
std::string InterruptedRebuildText(const InterruptedRebuild& found, const RebuildInputKind& kind);

}  // namespace appdb
