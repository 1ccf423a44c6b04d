// Fuzz target: the check program's readers on both databases, damaged:
// the whole check of a directory, then its text and JSON reports.
// Input pieces (fuzz_input.h): CUSTDB._DA, CUSTDB._IX, ACTDB._DA, ACTDB._IX.
// Option bit 0x01: an empty journal file CUSTDB._DI left beside.
#include <cstddef>
#include <cstdint>

#include <string_view>

#include "appdb/schema.h"
#include "storecheck/check.h"
#include "dbcheck/report.h"
#include "engine/dos_file.h"
#include "engine/store_format.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_session.h"
#include "platform/heap.h"

namespace {

constexpr uint8_t kOptionJournalBeside = 0x01;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::FuzzInput input = fuzz::SplitInput(data, size, 4);
  const fuzz::ScratchDirectory scratch;
  const std::string_view customers = appdb::kCustomerStoreName;
  const std::string_view activities = appdb::kActivityStoreName;
  fuzz::WriteFile(engine::ForceExtension(customers, engine::kDataExtension), input.pieces[0]);
  fuzz::WriteFile(engine::ForceExtension(customers, engine::kIndexExtension), input.pieces[1]);
  fuzz::WriteFile(engine::ForceExtension(activities, engine::kDataExtension), input.pieces[2]);
  fuzz::WriteFile(engine::ForceExtension(activities, engine::kIndexExtension), input.pieces[3]);
  if ((input.options & kOptionJournalBeside) != 0) {
    fuzz::WriteFile(engine::ForceExtension(customers, engine::kJournalExtension), {});
  }
  fuzz::StartEngine();
  const uint32_t heap = platform::MemAvail();
  const storecheck::CheckResult result = storecheck::CheckDatabases(".");
  dbcheck::TextReport(result);
  dbcheck::JsonReport(result);
  fuzz::ExpectHeapBack(heap, "the check");
  return 0;
}
