// The one walk of a key's B-tree for every reader of an index file: the
// engine's tree checker and entry listing (tree_check.h), the check of a
// store and the export. Read-only: it reads nothing itself and changes no
// status; the visitor reads the pages.
//
// The walk goes through the tree in key order with an explicit path (no
// recursion): a page's child 0, entry 1, child 1, entry 2, ... each child's
// subtree before the entry after it. It owns the path, the level of each
// page, the level of the first leaf, the count of entries and their order
// (each entry compared with the one before it). The visitor judges each
// link and each page and says what a fault means to it (in its own words):
// go on, pass over the link or page, or stop the walk.
//
// Visitor:
//   WalkStep Enter(int32_t page, const WalkPage* from, int item, int depth)
//     the link to `page` in item `item` of `from` (nil: the root; item 0:
//     the leftmost child) at level `depth` (1: the root). kSkip passes over
//     the link.
//   WalkStep Load(WalkPage& page)
//     reads page.number into page.bytes (in-memory form) and sets
//     page.count (the items the walk goes through) and page.leaf (no child
//     link is followed); kSkip: the page's items are not used.
//   WalkStep Leaf(const WalkPage& page, int firstLeafDepth)
//     a leaf, before its entries; firstLeafDepth is the level of the first
//     leaf the walk met (this one's when it is the first).
//   bool Entry(const WalkEntry& entry)
//     each entry in turn; false stops the walk.
// A child link 0 of a page that is no leaf is passed over without asking.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/index_page.h"
#include "engine/key_order.h"
#include "engine/page_pool.h"
#include "engine/record_store.h"

namespace engine {

enum class WalkStep { kGoOn, kSkip, kStop };

// A page on the walk's path.
struct WalkPage {
  int32_t number = 0;
  int depth = 0;      // 1: the root
  int count = 0;      // items the walk goes through
  bool leaf = true;   // no child link is followed
  int next = 0;       // the walk's place: the next child or entry, 0..count
  uint8_t bytes[kPageAreaSize] = {};  // the page in its in-memory form
};

// An entry of the tree, in key order.
struct WalkEntry {
  const WalkPage& page;
  int item;                    // 1..page.count
  const uint8_t* key;          // zero-terminated, in the page
  RecRef ref;
  int order;                   // CompareKeys with the entry before; 1 for the first
  const uint8_t* previousKey;  // the entry before (zero bytes for the first)
  RecRef previousRef;
};

// The walk of the tree whose root is `root` (0: an empty tree); entries are
// ordered as a key with (or without) duplicates orders them. Answers false
// when the visitor stopped it; *entries counts the entries met.
template <class Visitor>
bool WalkTree(int32_t root, bool duplicates, Visitor& visitor, int64_t* entries) {
  *entries = 0;
  if (root == 0) return true;
  std::vector<WalkPage> path;  // path[0..used): the pages from the root down
  path.reserve(static_cast<size_t>(kMaxDepth));
  size_t used = 0;
  int firstLeafDepth = 0;
  uint8_t last[kKeyBytes] = {};
  RecRef lastRef = 0;

  // Enters the page of a link; answers kStop when the walk ends there.
  const auto enter = [&](int32_t number, int item) {
    const WalkPage* from = used == 0 ? nullptr : &path[used - 1];
    const int depth = static_cast<int>(used) + 1;
    WalkStep step = visitor.Enter(number, from, item, depth);
    if (step != WalkStep::kGoOn) return step;
    if (path.size() == used) path.emplace_back();
    WalkPage& page = path[used];
    page.number = number;
    page.depth = depth;
    page.count = 0;
    page.leaf = true;
    page.next = 0;
    step = visitor.Load(page);
    if (step != WalkStep::kGoOn) return step;
    if (page.leaf) {
      if (firstLeafDepth == 0) firstLeafDepth = depth;
      if (visitor.Leaf(static_cast<const WalkPage&>(page), firstLeafDepth) == WalkStep::kStop) {
        return WalkStep::kStop;
      }
    }
    ++used;
    return WalkStep::kGoOn;
  };

  int64_t count = 0;
  // Entry i of the page; false when the visitor stops the walk. Inlined
  // into the loops below: it runs once for every entry of the tree.
  const auto entry = [&](const WalkPage& page, int i) __attribute__((always_inline)) {
    const uint8_t* item = Item(page.bytes, i);
    const uint8_t* key = ItemKey(item);
    const RecRef ref = ItemRef(item);
    ++count;
    const int order = count == 1 ? 1 : CompareKeys(key, last, ref, lastRef, duplicates);
    if (!visitor.Entry(WalkEntry{page, i, key, ref, order, last, lastRef})) return false;
    std::memcpy(last, key, kKeyBytes);
    lastRef = ref;
    return true;
  };

  bool whole = enter(root, 0) != WalkStep::kStop;
  while (whole && used > 0) {
    WalkPage& page = path[used - 1];
    if (page.leaf) {  // its entries one after the other
      for (int i = 1; whole && i <= page.count; ++i) whole = entry(page, i);
      --used;
      continue;
    }
    if (page.next > page.count) {
      --used;
      continue;
    }
    const int i = page.next++;
    if (i > 0 && !entry(page, i)) {
      whole = false;
      break;
    }
    const int32_t child = ChildOf(page.bytes, i);
    if (child != 0 && enter(child, i) == WalkStep::kStop) whole = false;
  }
  *entries = count;
  return whole;
}

// The faults of an index page read from its file, in the order they are
// looked for.
enum class PageFault {
  kNone,
  kTooManyItems,   // more than 62 items
  kNoItems,        // 0 items
  kKeyTooLong,     // an item's key without its zero byte within the key's length
  kMixedChildren,  // an item's child link 0 in an inner page, or not 0 in a leaf
};

// Takes the page size bytes of an index page (its on-disk form) in `page`
// into the in-memory form and answers its first fault; *item names the
// item of a kKeyTooLong or kMixedChildren. After kTooManyItems the page is
// left in its on-disk form; after the others the page is in memory form
// and its items can be read.
PageFault TakeIndexPage(uint8_t* page, int keyLength, int* item);
// The same checks of a page already in its in-memory form.
PageFault CheckIndexPage(const uint8_t* page, int keyLength, int* item);

}  // namespace engine
