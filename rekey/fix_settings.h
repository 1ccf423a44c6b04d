// Program-wide settings and counters of the fix program: the data-fix mode
// (a build's default, chosen for a run on the command line), whether empty
// keys are added during a rebuild, the counters of the record converters and
// the result of the last fix-log operation.
#pragma once

#include <cstdint>

#include "engine/record_store.h"

namespace rekey {

// The data-fix mode as the program starts: off, unless the build switches
// it on (option DATA_FIX_MODE, which defines CORVANE_DATA_FIX_MODE).
#if defined(CORVANE_DATA_FIX_MODE) && CORVANE_DATA_FIX_MODE
inline constexpr bool kBuiltDataFixMode = true;
#else
inline constexpr bool kBuiltDataFixMode = false;
#endif

// The run also checks every record and logs the rejected ones. Held in the
// program's initialised data, as built (kBuiltDataFixMode); the command line
// chooses it for one run (--data-fix, --no-data-fix), before the question
// is asked; nothing else in rekey changes it (tests do).
extern bool DataFixMode;

// A record whose key builder returns an empty key still gets that key.
// Initially true and not changed by the program.
extern bool AddEmptyKeys;

// Records handed to the customer / activity converter so far.
extern int32_t CustomerSeen;
extern int32_t ActivitySeen;
// Records written to the customer / activity fix log so far (a failed write
// is counted too).
extern int32_t CustomerRejects;
extern int32_t ActivityRejects;
// I/O error number of the last fix-log operation whose result was tested.
extern int16_t LastIoResult;

// The customer database, open for look-ups during the activity rebuild
// (nil otherwise).
extern engine::RecordStore* CustomerStore;

// A progress mark was printed and no line end has followed it yet; the
// program's own failure lines end that line first.
extern bool ProgressLineOpen;

// Every record converted prints one mark per this many records.
constexpr int32_t kProgressEvery = 100;

}  // namespace rekey
