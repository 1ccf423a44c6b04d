// The one walk along the chain of a record's sections, for every reader of
// chained records: the raw scan of the rebuild and of the checking programs
// (chain_read.h), the check of a store (its chains from the counts and links
// it read) and the export's reader. The walk starts at the head's link and
// follows each section's link to the section whose link is 0; it owns the
// order of the steps and their count. The visitor reads and judges each
// section, in its own words, and gives its link.
#pragma once

#include "engine/record_store.h"

namespace varrec {

// step(from, at, index, &next) for each section `at` of the chain, reached
// by the link of `from` (the head first), the index-th continuation section
// (from 1): sets *next to the section's link and answers whether the walk
// goes on. Answers true when the walk came to a link 0 (the chain's end),
// false when a step stopped it.
template <class Step>
bool WalkChain(engine::RecRef head, engine::RecRef first, Step&& step) {
  engine::RecRef from = head;
  engine::RecRef at = first;
  for (int index = 1; at != 0; ++index) {
    engine::RecRef next = 0;
    if (!step(from, at, index, &next)) return false;
    from = at;
    at = next;
  }
  return true;
}

}  // namespace varrec
