// The tree checker and the entry listing of a key's B-tree.
#include "engine/tree_check.h"

#include <cstring>
#include <set>
#include <sstream>

#include "engine/btree.h"
#include "engine/dos_file.h"
#include "engine/index_page.h"
#include "engine/le.h"
#include "engine/page_check.h"
#include "engine/page_pool.h"
#include "engine/status.h"

namespace engine {

namespace {

using PageCopy = std::vector<uint8_t>;

// A copy of the page, since the buffer is valid only until the next fetch.
bool ReadPage(RecordStore* store, int keyNumber, int32_t page, PageCopy* copy,
              std::string* error) {
  const uint8_t* buffer = GetPage(store, page, keyNumber);
  if (!EngineOk) {
    *error = "page " + std::to_string(page) + " cannot be read (" +
             std::to_string(EngineError) + ")";
    return false;
  }
  copy->assign(buffer, buffer + kPageAreaSize);
  return true;
}

// Walks the tree in key order, gathering the pages met, the entry count and the last entry as it
// goes; the free-chain check then relies on the pages gathered. None of this state is reset, so an
// object serves for one Run.
class Checker {
 public:
  Checker(RecordStore* store, int keyNumber)
      : store_(store), keyNumber_(keyNumber), kd_(store->Keys[keyNumber]) {}

  std::string Run() {
    // Root 0 stands for a tree without pages. The free chain is still checked, and must then
    // account for every page in use.
    if (kd_->RootPage == 0) {
      if (kd_->EntryCount != 0) return Fault("empty tree with EntryCount " +
                                             std::to_string(kd_->EntryCount));
    } else if (!Walk(kd_->RootPage, 1)) {
      return error_;
    }
    if (!error_.empty()) return error_;
    if (entries_ != kd_->EntryCount) {
      return Fault("tree holds " + std::to_string(entries_) + " entries, EntryCount " +
                   std::to_string(kd_->EntryCount));
    }
    // Comes last because it needs the complete set of tree pages from the walk.
    return CheckFreeChain();
  }

 private:
  std::string Fault(const std::string& what) {
    return "key " + std::to_string(keyNumber_) + ": " + what;
  }
  // Answers false so that a check in Walk can record its fault and give up in one statement; the
  // callers up the recursion pass the false on and leave the text alone.
  bool Stop(const std::string& what) {
    error_ = Fault(what);
    return false;
  }

  bool Walk(int32_t page, int depth) {
    const std::string at = "page " + std::to_string(page);
    if (depth > kMaxDepth) return Stop(at + " below level 8");
    // Page 0 is refused as well: row 0 of the index file holds the key headers, so tree pages
    // start at 1.
    if (page < 1 || page > kd_->UsedCount) {
      return Stop(at + " outside 1.." + std::to_string(kd_->UsedCount));
    }
    // Entered before the children are visited, so a child link back to an ancestor ends here
    // instead of recursing.
    if (!visited_.insert(page).second) return Stop(at + " reached twice");
    // Each level of the recursion keeps its own copy, as the walk returns to this page's items
    // after fetching whole subtrees.
    PageCopy copy;
    std::string readError;
    if (!ReadPage(store_, keyNumber_, page, &copy, &readError)) return Stop(readError);
    const uint8_t* p = copy.data();
    if (!PageIsSound(p, kd_->KeyLength)) return Stop(at + " is damaged");
    const int count = ItemCount(p);
    const bool root = depth == 1;
    // The root may hold as little as one item; every other page must be filled to kMinItems.
    if (count > kMaxItems || count < (root ? 1 : kMinItems)) {
      return Stop(at + " holds " + std::to_string(count) + " items");
    }
    const bool leaf = LeftChild(p) == 0;
    if (leaf) {
      // Levels count from 1, so 0 means no leaf met yet. The first leaf sets the level for the
      // rest: after one at level 3, a leaf at level 2 is a fault.
      if (leafDepth_ == 0) leafDepth_ = depth;
      if (leafDepth_ != depth) {
        return Stop(at + " is a leaf at level " + std::to_string(depth) + ", others at " +
                    std::to_string(leafDepth_));
      }
    }
    // A page of n items has n + 1 children, taken alternately: with 2 items the order is child 0,
    // item 1, child 1, item 2, child 2.
    for (int i = 0; i <= count; ++i) {
      const int32_t child = inner::ChildOf(p, i);
      if ((child == 0) != leaf) return Stop(at + " mixes leaf and inner children");
      if (!leaf && !Walk(child, depth + 1)) return false;
      if (i == count) break;
      const uint8_t* item = Item(p, i + 1);
      const uint8_t* key = ItemKey(item);
      if (std::strlen(reinterpret_cast<const char*>(key)) > kd_->KeyLength) {
        return Stop(at + " item " + std::to_string(i + 1) + " key longer than " +
                    std::to_string(kd_->KeyLength));
      }
      // The first entry has nothing before it to compare with. For the others only the answer 1
      // passes, and since the last entry is kept across pages, order is checked between a page and
      // its subtrees too.
      if (entries_ > 0 && inner::CompareKeys(key, last_, ItemRef(item), lastRef_,
                                             kd_->AllowDuplicates) != 1) {
        return Stop(at + " item " + std::to_string(i + 1) + " \"" + inner::KeyText(key) +
                    "\" out of order after \"" + inner::KeyText(last_) + "\"");
      }
      // Copied, not pointed to: the last entry often comes from a child page whose copy is gone
      // once its Walk returns.
      std::memcpy(last_, key, kKeyBytes);
      lastRef_ = ItemRef(item);
      ++entries_;
    }
    return true;
  }

  std::string CheckFreeChain() {
    std::set<int32_t> free;
    int32_t page = kd_->FreeHead;
    while (page != -1) {
      const std::string at = "free page " + std::to_string(page);
      // Tested before the number goes into the file offset below.
      if (page < 1 || page > kd_->UsedCount) return Fault(at + " outside the pages in use");
      if (visited_.count(page) != 0) return Fault(at + " is in the tree");
      // Also what ends a chain that loops back on itself and never reaches -1.
      if (!free.insert(page).second) return Fault(at + " twice on the chain");
      uint8_t link[4];
      // The link is the first 4 bytes of the page's slot. With two keys of page size 626, RowSize
      // is 1252 and key 2 has KeyBase 626, so its page 3 is read at 3 * 1252 + 626 = 4382.
      ReadAt(store_->IndexFile,
             static_cast<uint32_t>(page) * store_->RowSize + kd_->KeyBase, 4, link);
      if (!EngineOk) return Fault(at + " cannot be read");
      page = GetI32(link);
    }
    if (static_cast<int32_t>(free.size()) != kd_->FreeCount) {
      return Fault("free chain of " + std::to_string(free.size()) + " pages, FreeCount " +
                   std::to_string(kd_->FreeCount));
    }
    // The two sets share no page and lie within 1..UsedCount, so their sizes can be added and
    // never exceed it. With 10 pages in use, 7 in the tree and 2 free, 1 is reported lost.
    const size_t accounted = free.size() + visited_.size();
    if (accounted != static_cast<size_t>(kd_->UsedCount)) {
      return Fault(std::to_string(kd_->UsedCount - static_cast<int32_t>(accounted)) +
                   " pages neither in the tree nor on the free chain");
    }
    return "";
  }

  RecordStore* store_;
  int keyNumber_;
  const KeyDescriptor* kd_;
  std::set<int32_t> visited_;
  int leafDepth_ = 0;
  int32_t entries_ = 0;
  uint8_t last_[kKeyBytes] = {};
  RecRef lastRef_ = 0;
  std::string error_;
};

// Invariant: a page is listed at most once; one reached again (a damaged
// tree whose children share a subtree) ends the listing, which would
// otherwise grow with the number of paths, up to 63^7 of them.
bool ListFrom(RecordStore* store, int keyNumber, int32_t page, int depth,
              std::set<int32_t>* visited, std::vector<TreeEntry>* out, std::string* error) {
  if (depth > kMaxDepth) {
    *error = "tree deeper than 8 levels";
    return false;
  }
  if (!visited->insert(page).second) {
    *error = "page " + std::to_string(page) + " reached twice";
    return false;
  }
  PageCopy copy;
  if (!ReadPage(store, keyNumber, page, &copy, error)) return false;
  const uint8_t* p = copy.data();
  if (!PageIsSound(p, store->Keys[keyNumber]->KeyLength)) {
    *error = "page " + std::to_string(page) + " is damaged";
    return false;
  }
  const int count = ItemCount(p);
  for (int i = 0; i <= count; ++i) {
    const int32_t child = inner::ChildOf(p, i);
    // Child 0 means no subtree, so a leaf only adds its items. After a failure the entries listed
    // so far stay in the vector; ListEntries drops them.
    if (child != 0 && !ListFrom(store, keyNumber, child, depth + 1, visited, out, error)) {
      return false;
    }
    if (i == count) break;
    const uint8_t* item = Item(p, i + 1);
    out->push_back(TreeEntry{inner::KeyText(ItemKey(item)), ItemRef(item)});
  }
  return true;
}

}  // namespace

std::string CheckTree(RecordStore* store, int keyNumber) {
  KeptStatus kept;  // the caller's pair, across the page reads
  // A failure already pending at the caller would otherwise be taken for a failed page read.
  ResetStatus();
  return Checker(store, keyNumber).Run();
}

std::vector<TreeEntry> ListEntries(RecordStore* store, int keyNumber, std::string* error) {
  KeptStatus kept;  // the caller's pair, across the page reads
  ResetStatus();
  std::vector<TreeEntry> entries;
  error->clear();
  const int32_t root = store->Keys[keyNumber]->RootPage;
  std::set<int32_t> visited;
  // An empty tree gives no entries and no error text; only *error tells it from a failed listing.
  if (root != 0 && !ListFrom(store, keyNumber, root, 1, &visited, &entries, error)) {
    entries.clear();
  }
  return entries;
}

std::string TreeShape(RecordStore* store, int keyNumber) {
  KeptStatus kept;  // the caller's pair, across the page reads
  ResetStatus();
  std::ostringstream out;
  std::vector<int32_t> level;
  std::set<int32_t> shown;  // each page once, as in ListEntries
  if (store->Keys[keyNumber]->RootPage != 0) level.push_back(store->Keys[keyNumber]->RootPage);
  // Goes level by level, not depth first: the children found on one level form the next. Leaves
  // add none, which ends the loop; levels below kMaxDepth are left out without a message.
  for (int depth = 1; !level.empty() && depth <= kMaxDepth; ++depth) {
    if (depth > 1) out << " | ";
    std::vector<int32_t> below;
    for (size_t j = 0; j < level.size(); ++j) {
      if (!shown.insert(level[j]).second) {
        return out.str() + " page " + std::to_string(level[j]) + " reached twice";
      }
      PageCopy copy;
      std::string error;
      if (!ReadPage(store, keyNumber, level[j], &copy, &error)) return out.str() + " " + error;
      const uint8_t* p = copy.data();
      // Limits the children looked up to those a full page can have, while the text shows the
      // count as stored.
      const int count = ItemCount(p) > kMaxItems ? kMaxItems : ItemCount(p);
      out << (j ? " " : "") << "p" << level[j] << ":" << ItemCount(p);
      for (int i = 0; i <= count; ++i) {
        if (inner::ChildOf(p, i) != 0) below.push_back(inner::ChildOf(p, i));
      }
    }
    level = below;
  }
  return out.str();
}

}  // namespace engine
