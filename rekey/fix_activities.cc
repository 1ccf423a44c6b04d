// FixActivities: the activity step of the fix program.
#include <string>

#include "appdb/errors.h"
#include "appdb/records.h"
#include "appdb/schema.h"
#include "engine/engine.h"
#include "engine/status.h"
#include "platform/console.h"
#include "rekey/converters.h"
#include "rekey/fix_logs.h"
#include "rekey/console_lines.h"
#include "rekey/fix_steps.h"
#include "appdb/record_keys.h"
#include "rekey/rebuild_chained.h"
#include "rekey/rebuild_steps.h"
#include "rekey/run_summary.h"

namespace rekey {

// Rebuilds the activity store with the customer store held open beside it, because in data-fix
// mode ConvertActivity looks up each activity's customer there and logs those it rejects. A
// customer store that cannot be opened ends the program, so no StepResult comes back.
static_assert(kActivityExtraRoom >= appdb::kActivityMaxRecordSize,
              "the new-record buffer must hold any rebuilt activity record");

StepResult FixActivities(StepResult* customerClose) {
  if (!appdb::OpenDatabase(&CustomerStore, appdb::kCustomerStoreName, false, 0)) {
    CustomerStore = nullptr;
    WriteFixLine("open customers database for activity rebuild");
    WriteFixLine("error : " + std::to_string(engine::EngineError));
    NoteStepStop(engine::EngineError, "the customer database could not be opened for the activity rebuild");
    appdb::FatalStop(kFixStopCode);
  }
  OpenActivityLog();
  engine::KeySpecs specs{};
  const uint16_t keyCount = appdb::FillActivityKeys(specs);
  RebuildChainedStore(appdb::kActivityStoreName, appdb::kActivitySectionLength, keyCount,
                      specs, appdb::kActivitySectionLength, kActivityExtraRoom,
                      appdb::BuildActivityKey, ConvertActivity);
  const StepResult result{engine::EngineOk, engine::EngineError};
  // The close commits the customer store's files once more. When that
  // fails, what the disk holds of them is not known: the store is left
  // marked not closed (the application refuses it, the next run rebuilds
  // it) and the close's status goes to the caller.
  engine::CloseStore(&CustomerStore);
  const StepResult closed{engine::EngineOk, engine::EngineError};
  if (!closed.ok) {
    if (CustomerStore != nullptr) {
      engine::ReleaseStoreNotClosed(&CustomerStore);
    } else {
      engine::MarkDataFileNotClosed(MakeRebuildNames(appdb::kCustomerStoreName).dataFile);
    }
  }
  CustomerStore = nullptr;
  if (customerClose != nullptr) *customerClose = closed;
  CloseActivityLog();
  return result;
}

}  // namespace rekey
