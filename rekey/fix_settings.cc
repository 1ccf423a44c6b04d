// The fix program's settings and counters (see fix_settings.h).
#include "rekey/fix_settings.h"

namespace rekey {

#if defined(CORVANE_DATA_FIX_MODE) && CORVANE_DATA_FIX_MODE
bool DataFixMode = true;
#else
bool DataFixMode = false;
#endif

bool AddEmptyKeys = true;

int32_t CustomerSeen = 0;
int32_t ActivitySeen = 0;
int32_t CustomerRejects = 0;
int32_t ActivityRejects = 0;
int16_t LastIoResult = 0;

engine::RecordStore* CustomerStore = nullptr;

bool ProgressLineOpen = false;

}  // namespace rekey
