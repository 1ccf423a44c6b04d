// The context of one rebuild (see rebuild_context.h).
#include "rekey/rebuild_context.h"

#include "rekey/converters.h"
#include "rekey/fix_settings.h"

namespace rekey {

RebuildContext BeginRebuildContext(engine::RecordStore* target) {
  RebuildContext context;
  context.target = target;
  context.phase = RebuildPhase::kCopy;
  context.dataFixMode = DataFixMode;
  context.addEmptyKeys = AddEmptyKeys;
  context.customers = CustomerStore;
  return context;
}

}  // namespace rekey
