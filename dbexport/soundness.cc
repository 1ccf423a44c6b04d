// The soundness gate (soundness.h): the check of dbcheck, its problems
// turned into report lines.
#include "dbexport/soundness.h"

#include "dbcheck/check.h"
#include "dbcheck/words.h"

namespace dbexport {

std::vector<std::string> SoundnessProblems(const std::string& dir,
                                           const dbcheck::StoreSchema& schema) {
  const dbcheck::StoreResult result = dbcheck::CheckStore(dir, schema);
  std::vector<std::string> problems;
  if (result.verdict == dbcheck::Verdict::kNotChecked) {
    problems.push_back(result.reason);
    return problems;
  }
  for (const dbcheck::Problem& p : result.problems) problems.push_back(p.text);
  for (int k = 0; k < dbcheck::kProblemKinds; ++k) {
    const auto kind = static_cast<dbcheck::ProblemKind>(k);
    if (const int64_t more = result.Unlisted(kind); more > 0) {
      problems.push_back("and " + dbcheck::Counted(more, "more problem", "more problems") +
                         " of the kind " + dbcheck::KindName(kind));
    }
  }
  return problems;
}

}  // namespace dbexport
