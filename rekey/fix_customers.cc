// FixCustomers: the customer step of the fix program.
#include "appdb/records.h"
#include "appdb/schema.h"
#include "engine/status.h"
#include "rekey/converters.h"
#include "rekey/fix_logs.h"
#include "rekey/fix_steps.h"
#include "appdb/record_keys.h"
#include "rekey/rebuild_store.h"

namespace rekey {

StepResult FixCustomers() {
  // The log stays open for the whole rebuild, so that ConvertCustomer can
  // append to it.
  OpenCustomerLog();
  engine::KeySpecs specs{};
  const uint16_t keyCount = appdb::FillCustomerKeys(specs);
  RebuildStore(appdb::kCustomerStoreName, appdb::kCustomerRecordLength, keyCount, specs,
               appdb::kCustomerRecordLength, appdb::BuildCustomerKey, ConvertCustomer);
  const StepResult result{engine::EngineOk, engine::EngineError};
  CloseCustomerLog();
  return result;
}

}  // namespace rekey
