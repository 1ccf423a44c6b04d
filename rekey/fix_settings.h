// The fix program's settings: values fixed in the program, as built, that
// the whole program reads: the data-fix mode and whether a rebuild adds
// empty keys. (The counters of the converters and of the fix logs are in
// converters.h and fix_logs.h.)
#pragma once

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

// A record whose key builder returns an empty key still gets that key: so
// the program is built, and nothing in it changes that.
inline constexpr bool kBuiltAddEmptyKeys = true;

// Held in the program's initialised data, as built (kBuiltAddEmptyKeys);
// nothing in rekey changes it (tests do).
extern bool AddEmptyKeys;

}  // namespace rekey
