// The soundness gate of an export: a store is exported as its key 1 tree
// holds it only when it is sound. It is not when its NotClosed byte is set
// (the store was not closed properly: the index may not match the data),
// when its files or headers show damage at open, or when a journal file
// beside it holds an unfinished operation. The walk itself refuses the
// store at the first damage it meets in the tree or the records.
#pragma once

#include <string>
#include <vector>

#include "dbexport/store_reader.h"

namespace dbexport {

// The problems that make the store unsound, in plain words; empty when
// none was found.
std::vector<std::string> SoundnessProblems(const std::string& dir, const StoreReader& store);

}  // namespace dbexport
