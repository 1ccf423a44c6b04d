// The count of a store's rebuild report (store_check.h): the report read
// once with the programs' report reader (in bounded memory), its entries
// counted by kind. A report name with several spellings and none exactly
// the report's is not read (it would be a guess).
#include "appdb/name_case_check.h"
#include "appdb/rebuild_files.h"
#include "appdb/report_reader.h"
#include "storecheck/store_check.h"

namespace storecheck {

void CountReportEntries(const std::string& directory, const StoreSchema& schema,
                        StoreResult& result) {
  ReportCount& count = result.report;
  count = ReportCount{};
  count.file = appdb::ReportFileName(schema.name);
  std::vector<appdb::NeededName> names;
  appdb::AddStoreNames(schema.name, {appdb::kReportExtension}, false, &names);
  if (const std::vector<std::string> spellings = appdb::NamesDifferingInCase(directory, names);
      !spellings.empty()) {
    count.state = ReportCount::kUnreadable;
    count.why = appdb::NamesDifferingInCaseLine(spellings);
    return;
  }
  appdb::ReportFile contents;
  switch (contents.Open(directory, schema.name, schema.report, &count.why)) {
    case appdb::ReportPresence::kAbsent:
      return;
    case appdb::ReportPresence::kUnreadable:
      count.state = ReportCount::kUnreadable;
      return;
    case appdb::ReportPresence::kRead:
      break;
  }
  count.state = ReportCount::kCounted;
  count.tally = contents.tally();
}

}  // namespace storecheck
