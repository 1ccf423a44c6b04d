// The two steps of the fix program: the customer step (custlog._fx and the
// rebuild of CUSTDB) and the activity step (CUSTDB opened for look-ups,
// actlog._fx and the rebuild of ACTDB). A fix log or a customer database
// that cannot be opened stops the program through FatalStop (49).
#pragma once

#include <cstdint>
#include <string_view>

namespace rekey {

// The status a step's rebuild ended with, for the main flow's failure line.
struct StepResult {
  bool ok = true;
  int16_t error = 0;
};

StepResult FixCustomers();
// *customerClose (when given) gets the status of the close of the customer
// store that the step had open for look-ups: a close that fails to commit
// its files leaves the store marked not closed, for the next run to rebuild.
StepResult FixActivities(StepResult* customerClose = nullptr);

// The room by which the activity rebuild's new-record buffer is larger than
// its old-record buffer; it holds any rebuilt activity record (converters.h).
constexpr uint16_t kActivityExtraRoom = 10000;

}  // namespace rekey
