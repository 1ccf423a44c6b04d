// The soundness gate (soundness.h).
#include "dbexport/soundness.h"

namespace dbexport {

std::vector<std::string> SoundnessProblems(const std::string& /*dir*/, const StoreReader& store) {
  std::vector<std::string> problems;
  if (store.notClosed()) {
    problems.push_back("NotClosed is set: the store was not closed properly, so its index may "
                       "not match its data");
  }
  for (const std::string& p : store.openProblems()) problems.push_back(p);
  return problems;
}

}  // namespace dbexport
