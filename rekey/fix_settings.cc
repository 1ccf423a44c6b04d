// The fix program's settings (see fix_settings.h).
#include "rekey/fix_settings.h"

#include "rekey/rekey_state.h"

namespace rekey {

bool DataFixMode = kBuiltDataFixMode;
bool AddEmptyKeys = kBuiltAddEmptyKeys;

void state_parts::ResetFixSettings() {
  DataFixMode = kBuiltDataFixMode;
  AddEmptyKeys = kBuiltAddEmptyKeys;
}

}  // namespace rekey
