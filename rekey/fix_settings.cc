// The fix program's settings and counters (see fix_settings.h).
#include "rekey/fix_settings.h"

#include "rekey/rekey_state.h"

namespace rekey {

bool DataFixMode = kBuiltDataFixMode;

bool AddEmptyKeys = true;

int32_t CustomerSeen = 0;
int32_t ActivitySeen = 0;
int32_t CustomerRejects = 0;
int32_t ActivityRejects = 0;
int16_t LastIoResult = 0;

engine::RecordStore* CustomerStore = nullptr;

bool ProgressLineOpen = false;

void state_parts::ResetFixSettings() {
  DataFixMode = kBuiltDataFixMode;
  AddEmptyKeys = true;
  CustomerSeen = 0;
  ActivitySeen = 0;
  CustomerRejects = 0;
  ActivityRejects = 0;
  LastIoResult = 0;
  CustomerStore = nullptr;
  ProgressLineOpen = false;
}

}  // namespace rekey
