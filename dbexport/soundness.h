// The soundness gate of an export: a store is exported as its key 1 tree
// holds it only when the check of dbcheck finds it sound (every structure
// of its data and index file, and every record against every key; the
// NotClosed byte set and a journal left beside the store count as damage).
// The walk of the export refuses the store as well at the first damage it
// meets itself.
#pragma once

#include <string>
#include <vector>

#include "dbcheck/store_schema.h"

namespace dbexport {

// The problems that make the store unsound, in plain words (the check's
// own, at most 20 of a kind and then how many more); empty when it is
// sound.
std::vector<std::string> SoundnessProblems(const std::string& dir,
                                           const dbcheck::StoreSchema& schema);

}  // namespace dbexport
