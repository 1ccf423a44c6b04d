// The soundness gate (soundness.h): the check of dbcheck, its problems
// turned into report lines.
#include "storecheck/soundness.h"

#include "storecheck/check.h"
#include "storecheck/words.h"

namespace storecheck {

// Flattens one run of the store check into two lists of text: what is wrong goes to problems, what
// is only worth telling goes to notes.
Soundness CheckSoundness(const std::string& dir, const storecheck::StoreSchema& schema) {
  const storecheck::StoreResult result = storecheck::CheckStore(dir, schema);
  Soundness s;
  // A store that could not be checked yields its reason as a problem, so it never comes back with
  // an empty problem list.
  if (result.verdict == storecheck::Verdict::kNotChecked) {
    s.problems.push_back(result.reason);
    return s;
  }
  for (const storecheck::Problem& p : result.problems) s.problems.push_back(p.text);
  for (int k = 0; k < storecheck::kProblemKinds; ++k) {
    const auto kind = static_cast<storecheck::ProblemKind>(k);
    // Adds one line per kind with unlisted problems: 3 give "and 3 more problems of the kind ...",
    // 0 gives none.
    if (const int64_t more = result.Unlisted(kind); more > 0) {
      s.problems.push_back("and " + storecheck::Counted(more, "more problem", "more problems") +
                           " of the kind " + storecheck::KindName(kind));
    }
  }
  // Kept out of problems, so such slots alone leave that list empty.
  if (result.deletedSlots > 0) {
    s.notes.push_back(storecheck::Counted(result.deletedSlots, "slot", "slots") +
                      " neither live nor on the free chain (freed slots a rebuild carries "
                      "over): they hold no record and are not exported");
  }
  if (!result.journalNote.empty()) s.notes.push_back(result.journalNote);
  return s;
}

}  // namespace storecheck
