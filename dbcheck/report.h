// The two forms of a check's report: lines for the operator (per store a
// verdict line, then its problems grouped by kind, at most kMaxListed lines
// of a kind and a count of the rest) and one JSON document with the same
// verdicts, counts and problems for scripts. Each store's rebuild report,
// when there is one, gets its count of entries: a line of its own, which
// the program writes to standard error, and a field of the JSON document.
#pragma once

#include <string>

#include "storecheck/check_result.h"

namespace dbcheck {

using storecheck::CheckResult;

std::string TextReport(const CheckResult& result);
std::string JsonReport(const CheckResult& result);
// The lines of the stores' rebuild reports ("" when there is none).
std::string ReportCountLines(const CheckResult& result);

}  // namespace dbcheck
