// The record numbers of the sections one walk along a chain has passed, so
// that a chain that comes back over itself, however many sections round, is
// caught on the first section it meets again. Data read from a damaged file
// may link sections in a circle; without this a walk over sections of count
// 0 would never end.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/record_store.h"

namespace varrec {

class ChainVisits {
 public:
  // Returns false when section n was already passed; otherwise remembers it.
  bool Pass(engine::RecRef n);

 private:
  // Short chains (the usual case) stay in a small list; long ones move to a
  // hash set.
  static constexpr size_t kListLimit = 32;
  std::vector<engine::RecRef> list_;
  std::unordered_set<engine::RecRef> set_;
};

}  // namespace varrec
