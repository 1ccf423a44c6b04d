// The soundness gate (soundness.h): the check of dbcheck, its problems
// turned into report lines.
#include "dbexport/soundness.h"

#include "dbcheck/check.h"
#include "dbcheck/words.h"

namespace dbexport {

// Runs dbcheck's check on one store and sorts its findings into problems, which stand against the
// store, and notes, which only inform. A store that could not be checked comes back with the
// reason as a problem, so it does not pass for sound.
Soundness CheckSoundness(const std::string& dir, const dbcheck::StoreSchema& schema) {
  const dbcheck::StoreResult result = dbcheck::CheckStore(dir, schema);
  Soundness s;
  if (result.verdict == dbcheck::Verdict::kNotChecked) {
    s.problems.push_back(result.reason);
    return s;
  }
  for (const dbcheck::Problem& p : result.problems) s.problems.push_back(p.text);
  for (int k = 0; k < dbcheck::kProblemKinds; ++k) {
    const auto kind = static_cast<dbcheck::ProblemKind>(k);
    // Problems beyond those the check listed are told as one count per kind, which keeps the
    // report short.
    if (const int64_t more = result.Unlisted(kind); more > 0) {
      s.problems.push_back("and " + dbcheck::Counted(more, "more problem", "more problems") +
                           " of the kind " + dbcheck::KindName(kind));
    }
  }
  if (result.deletedSlots > 0) {
    s.notes.push_back(dbcheck::Counted(result.deletedSlots, "slot", "slots") +
                      " neither live nor on the free chain (freed slots a rebuild carries "
                      "over): they hold no record and are not exported");
  }
  if (!result.journalNote.empty()) s.notes.push_back(result.journalNote);
  return s;
}

}  // namespace dbexport
