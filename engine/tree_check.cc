// The tree checker and the entry listing of a key's B-tree.
#include "engine/tree_check.h"

#include <cstring>
#include <set>
#include <vector>

#include "engine/dos_file.h"
#include "engine/index_page.h"
#include "engine/le.h"
#include "engine/page_check.h"
#include "engine/page_pool.h"
#include "engine/status.h"
#include "engine/tree_walk.h"

namespace engine {

namespace {

// A copy of the page, since the buffer is valid only until the next fetch.
bool ReadPage(RecordStore* store, int keyNumber, int32_t page, uint8_t copy[kPageAreaSize],
              std::string* error) {
  const uint8_t* buffer = GetPage(store, page, keyNumber);
  // The status is tested before the copy, so after a failed fetch the buffer is not read and copy
  // stays as it was. Checker, Lister and Shaper all stop their walk when this answers false.
  if (!EngineOk) {
    *error = "page " + std::to_string(page) + " cannot be read (" +
             std::to_string(EngineError) + ")";
    return false;
  }
  std::memcpy(copy, buffer, kPageAreaSize);
  return true;
}

// The checks of CheckTree: every fault ends the walk, described in *error_.
class Checker {
 public:
  Checker(RecordStore* store, int keyNumber)
      : store_(store), keyNumber_(keyNumber), kd_(store->Keys[keyNumber]) {}

  // The free chain comes last because CheckFreeChain compares it with visited_, which holds the
  // whole tree once the walk has run to its end.
  std::string Run() {
    int64_t entries = 0;
    // RootPage 0 stands for an empty tree: no page is visited, entries stays 0, and CheckFreeChain
    // then demands that all UsedCount pages are on the free chain.
    if (kd_->RootPage == 0) {
      if (kd_->EntryCount != 0) return Fault("empty tree with EntryCount " +
                                             std::to_string(kd_->EntryCount));
    } else if (!WalkTree(kd_->RootPage, kd_->AllowDuplicates, *this, &entries)) {
      return error_;
    }
    if (entries != kd_->EntryCount) {
      return Fault("tree holds " + std::to_string(entries) + " entries, EntryCount " +
                   std::to_string(kd_->EntryCount));
    }
    return CheckFreeChain();
  }

  WalkStep Enter(int32_t page, const WalkPage*, int, int depth) {
    const std::string at = "page " + std::to_string(page);
    if (depth > kMaxDepth) return Stop(at + " below level 8");
    // Page 0 is refused along with negative numbers, since row 0 of the index file holds the key
    // headers.
    if (page < 1 || page > kd_->UsedCount) {
      return Stop(at + " outside 1.." + std::to_string(kd_->UsedCount));
    }
    // The second member is false for a page already in the set, which catches both a cycle and two
    // parents sharing a child.
    if (!visited_.insert(page).second) return Stop(at + " reached twice");
    return WalkStep::kGoOn;
  }

  WalkStep Load(WalkPage& page) {
    const std::string at = "page " + std::to_string(page.number);
    std::string readError;
    if (!ReadPage(store_, keyNumber_, page.number, page.bytes, &readError)) return Stop(readError);
    int item = 0;
    const PageFault fault = CheckIndexPage(page.bytes, kd_->KeyLength, &item);
    // These two faults end the walk as damage. kNoItems goes on to the fill test, where a count of
    // 0 fails even for the root, and kMixedChildren waits until after that test, so a badly filled
    // page is reported by its count first.
    if (fault == PageFault::kTooManyItems || fault == PageFault::kKeyTooLong) {
      return Stop(at + " is damaged");
    }
    page.count = ItemCount(page.bytes);
    // The root may hold as little as one item; pages on lower levels need kMinItems.
    if (page.count < (page.depth == 1 ? 1 : kMinItems)) {
      return Stop(at + " holds " + std::to_string(page.count) + " items");
    }
    page.leaf = LeftChild(page.bytes) == 0;
    if (fault == PageFault::kMixedChildren) return Stop(at + " mixes leaf and inner children");
    return WalkStep::kGoOn;
  }

  // All leaves must share one level: with firstLeafDepth 3, a leaf at level 2 stops the walk.
  WalkStep Leaf(const WalkPage& page, int firstLeafDepth) {
    if (page.depth == firstLeafDepth) return WalkStep::kGoOn;
    return Stop("page " + std::to_string(page.number) + " is a leaf at level " +
                std::to_string(page.depth) + ", others at " + std::to_string(firstLeafDepth));
  }

  // An order other than 1 counts as a break of key order. Entry answers with a bool, so Stop is
  // called here for the text it leaves in error_.
  bool Entry(const WalkEntry& e) {
    if (e.order != 1) {
      Stop("page " + std::to_string(e.page.number) + " item " + std::to_string(e.item) + " \"" +
           KeyText(e.key) + "\" out of order after \"" + KeyText(e.previousKey) + "\"");
      return false;
    }
    return true;
  }

 private:
  std::string Fault(const std::string& what) {
    return "key " + std::to_string(keyNumber_) + ": " + what;
  }
  WalkStep Stop(const std::string& what) {
    error_ = Fault(what);
    return WalkStep::kStop;
  }

  std::string CheckFreeChain() {
    std::set<int32_t> free;
    int32_t page = kd_->FreeHead;
    // The loop ends even on a damaged chain: a page must lie in 1..UsedCount and be new to the
    // set, so at most UsedCount links are followed before -1 or a fault.
    while (page != -1) {
      const std::string at = "free page " + std::to_string(page);
      if (page < 1 || page > kd_->UsedCount) return Fault(at + " outside the pages in use");
      if (visited_.count(page) != 0) return Fault(at + " is in the tree");
      if (!free.insert(page).second) return Fault(at + " twice on the chain");
      uint8_t link[kFreeLinkSize];
      // A free page keeps the number of the next one in its first bytes. With two keys of page
      // sizes 626 and 1184, RowSize is 1810, and page 3 of key 2 starts at 3 * 1810 + 626 = 6056.
      // The product is unsigned because offsets may pass 2^31 - 1.
      ReadAt(store_->IndexFile, static_cast<uint32_t>(page) * store_->RowSize + kd_->KeyBase,
             kFreeLinkSize, link);
      if (!EngineOk) return Fault(at + " cannot be read");
      page = GetI32(link);
    }
    if (static_cast<int32_t>(free.size()) != kd_->FreeCount) {
      return Fault("free chain of " + std::to_string(free.size()) + " pages, FreeCount " +
                   std::to_string(kd_->FreeCount));
    }
    // The two sets share no page and lie within 1..UsedCount, so an equal sum proves that every
    // page is in exactly one of them. With UsedCount 10, 6 tree pages and 3 free ones, 1 page is
    // reported.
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
  // Filled by Enter during the walk, then read by CheckFreeChain as the set of tree pages.
  std::set<int32_t> visited_;
  std::string error_;
};

// The entries of ListEntries. Invariant: a page is listed at most once; one
// reached again (a damaged tree whose children share a subtree) ends the
// listing, which would otherwise grow with the number of paths, up to 63^7
// of them.
class Lister {
 public:
  Lister(RecordStore* store, int keyNumber, std::vector<TreeEntry>* out, std::string* error)
      : store_(store), keyNumber_(keyNumber), out_(out), error_(error) {}

  WalkStep Enter(int32_t page, const WalkPage*, int, int depth) {
    if (depth > kMaxDepth) return Stop("tree deeper than 8 levels");
    if (!visited_.insert(page).second) {
      return Stop("page " + std::to_string(page) + " reached twice");
    }
    return WalkStep::kGoOn;
  }
  WalkStep Load(WalkPage& page) {
    // ReadPage has already put its message into *error_, so Stop is not needed.
    if (!ReadPage(store_, keyNumber_, page.number, page.bytes, error_)) return WalkStep::kStop;
    if (!PageIsSound(page.bytes, store_->Keys[keyNumber_]->KeyLength)) {
      return Stop("page " + std::to_string(page.number) + " is damaged");
    }
    page.count = ItemCount(page.bytes);
    page.leaf = false;  // every child link that is not 0 is followed
    return WalkStep::kGoOn;
  }
  // Leaves at uneven levels do not end the listing; CheckTree reports those.
  WalkStep Leaf(const WalkPage&, int) { return WalkStep::kGoOn; }
  bool Entry(const WalkEntry& e) {
    // The order of the entry is not looked at, so keys out of order are listed as they come.
    out_->push_back(TreeEntry{KeyText(e.key), e.ref});
    return true;
  }

 private:
  WalkStep Stop(const std::string& what) {
    *error_ = what;
    return WalkStep::kStop;
  }

  RecordStore* store_;
  int keyNumber_;
  std::vector<TreeEntry>* out_;
  std::string* error_;
  std::set<int32_t> visited_;
};

// The pages of TreeShape by level, in key order within each level; a page
// reached again or that cannot be read ends it. The levels below 8 are not
// shown.
class Shaper {
 public:
  Shaper(RecordStore* store, int keyNumber) : store_(store), keyNumber_(keyNumber) {}

  WalkStep Enter(int32_t page, const WalkPage*, int, int depth) {
    // Skipping instead of stopping leaves the pages of the upper levels in the picture.
    if (depth > kMaxDepth) return WalkStep::kSkip;
    if (!shown_.insert(page).second) {
      return Stop(" page " + std::to_string(page) + " reached twice");
    }
    return WalkStep::kGoOn;
  }
  WalkStep Load(WalkPage& page) {
    std::string error;
    if (!ReadPage(store_, keyNumber_, page.number, page.bytes, &error)) return Stop(" " + error);
    const int count = ItemCount(page.bytes);
    // Levels count from 1 at the root, so level d is kept at index d - 1.
    if (levels_.size() < static_cast<size_t>(page.depth)) levels_.resize(page.depth);
    std::string& level = levels_[static_cast<size_t>(page.depth - 1)];
    level += (level.empty() ? "p" : " p") + std::to_string(page.number) + ":" +
             std::to_string(count);
    // The text above shows the count as stored, while the walk gets it capped, so that a damaged
    // count cannot lead it past the last item a page can hold.
    page.count = count > kMaxItems ? kMaxItems : count;
    page.leaf = false;  // every child link that is not 0 is followed
    return WalkStep::kGoOn;
  }
  WalkStep Leaf(const WalkPage&, int) { return WalkStep::kGoOn; }
  bool Entry(const WalkEntry&) { return true; }

  std::string Shape() const {
    std::string out;
    for (size_t d = 0; d < levels_.size(); ++d) out += (d ? " | " : "") + levels_[d];
    // The message of a stopped walk begins with a blank and follows the pages found so far, as in
    // "p3:1 | p1:31 page 1 reached twice".
    return out + error_;
  }

 private:
  WalkStep Stop(const std::string& what) {
    error_ = what;
    return WalkStep::kStop;
  }

  RecordStore* store_;
  int keyNumber_;
  std::vector<std::string> levels_;
  std::set<int32_t> shown_;
  std::string error_;
};

}  // namespace

std::string CheckTree(RecordStore* store, int keyNumber) {
  KeptStatus kept;  // the caller's pair, across the page reads
  // Must follow the saving of the pair. A failure left by an earlier call would otherwise look
  // like a failed page read to the EngineOk tests.
  ResetStatus();
  return Checker(store, keyNumber).Run();
}

std::vector<TreeEntry> ListEntries(RecordStore* store, int keyNumber, std::string* error) {
  KeptStatus kept;  // the caller's pair, across the page reads
  ResetStatus();
  std::vector<TreeEntry> entries;
  error->clear();
  Lister lister(store, keyNumber, &entries, error);
  int64_t count = 0;
  // A walk that was stopped leaves no partial list behind; the reason is in *error.
  if (!WalkTree(store->Keys[keyNumber]->RootPage, false, lister, &count)) entries.clear();
  return entries;
}

std::string TreeShape(RecordStore* store, int keyNumber) {
  KeptStatus kept;  // the caller's pair, across the page reads
  ResetStatus();
  Shaper shaper(store, keyNumber);
  int64_t count = 0;
  // The result can be ignored because Shape appends the reason for a stop.
  WalkTree(store->Keys[keyNumber]->RootPage, false, shaper, &count);
  return shaper.Shape();
}

}  // namespace engine
