// The soundness gate of an export: a store is exported as its key 1 tree
// holds it only when the check of dbcheck finds it sound (every structure
// of its data and index file, and every record against every key; the
// NotClosed byte set and a journal with before-images left beside the
// store count as damage).
// The walk of the export refuses the store as well at the first damage it
// meets itself.
//
// One finding of the check does not stop an export: slots of a store of
// fixed-length records that are neither live records nor on the free
// chain. A rebuild carries the freed slots of the old data file over so
// (they get no keys and stay off the new free chain), so a rebuilt store
// may hold them and a rebuild would not remove them; they hold no record,
// and the export reads live records only. They are noted, not refused.
// Nor does a journal that holds no before-images: an open rolls nothing
// back from it. It is noted as well.
#pragma once

#include <string>
#include <vector>

#include "storecheck/store_schema.h"

namespace storecheck {

struct Soundness {
  // What makes the store unsound, in plain words (the check's own, at most
  // 20 of a kind and then how many more); empty when it is sound.
  std::vector<std::string> problems;
  // Findings that do not stop the export (the slots above), one line.
  std::vector<std::string> notes;
};

Soundness CheckSoundness(const std::string& dir, const storecheck::StoreSchema& schema);

}  // namespace storecheck
