// The tree checker: verifies the B-tree of one key of an open store (key
// order, page fill, leaf depth, entry count, pages reachable once, free
// pages on the key's free chain) and lists its entries. For tests and tools;
// the status pair is left as it was found.
#pragma once

#include <string>
#include <vector>

#include "engine/record_store.h"

namespace engine {

// "" when the tree of the key is sound, else a description of the first
// fault found.
std::string CheckTree(RecordStore* store, int keyNumber);

struct TreeEntry {
  std::string key;
  RecRef ref = 0;
  bool operator==(const TreeEntry&) const = default;
};
// The entries in key order (empty, with *error set, when a page cannot be
// read or is reached twice, or the tree is too deep).
std::vector<TreeEntry> ListEntries(RecordStore* store, int keyNumber, std::string* error);

// The pages of the tree, level by level from the root: "p3:1 | p1:31 p2:31"
// (page number and item count, pages of one level in key order).
std::string TreeShape(RecordStore* store, int keyNumber);

}  // namespace engine
