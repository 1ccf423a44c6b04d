// The sections a walk along a chain has passed (chain_visits.h).
#include "varrec/chain_visits.h"

#include <algorithm>

namespace varrec {

bool ChainVisits::Pass(engine::RecRef n) {
  if (set_.empty()) {
    if (std::find(list_.begin(), list_.end(), n) != list_.end()) return false;
    if (list_.size() < kListLimit) {
      list_.push_back(n);
      return true;
    }
    set_.insert(list_.begin(), list_.end());
    list_.clear();
  }
  return set_.insert(n).second;
}

}  // namespace varrec
