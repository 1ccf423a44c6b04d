// The index file of a store: the key headers of row 0 and the zero bytes
// behind each of them, the file's size (whole rows, as many as the keys'
// pages need), the zero pages of each key above its UsedCount, then each
// key's tree walked from its root with an explicit stack of at most eight levels
// (every page reached once, item counts, keys, strict order, child links,
// leaf depth, the entry count), the free-page chain and pages neither in
// the tree nor free. Every entry met is compared with the record it points
// at (key to record); key_match.cc does the other direction. The tree is
// walked by the engine's walk (engine/tree_walk.h); pages are read one at a
// time with the engine's page layout (index_page.h).
#include <algorithm>
#include <cstring>
#include <future>
#include <vector>

#include "storecheck/store_check.h"
#include "storecheck/words.h"
#include "storecheck/zero_bytes.h"
#include "engine/header_read.h"
#include "engine/index_page.h"
#include "engine/key_order.h"
#include "engine/le.h"
#include "engine/tree_walk.h"

namespace storecheck {

namespace {

// What the walk knows of a page of one key.
enum : uint8_t { kUnseen = 0, kInTree = 1, kOnFreeChain = 2 };

struct KeyLayout {
  engine::KeyDescriptor d;  // the key header's fields
  bool usable = false;      // the counts can be relied on
  bool treeUsable = false;  // the root can be walked
  uint32_t base = 0;        // KeyBase: offset of the key's area in a row
  int length = 0;           // key length
  bool duplicates = false;  // as the schema makes the key
  int64_t pages = 0;        // pages 1..pages exist in the file and in 1..UsedCount
};

std::string KeyPlace(int k) { return "key " + std::to_string(k); }
std::string PagePlace(int k, int64_t page) { return KeyPlace(k) + ", page " + Thousands(page); }
std::string ItemPlace(int k, int64_t page, int item) {
  return PagePlace(k, page) + ", item " + std::to_string(item);
}

class TreeWalk {
 public:
  TreeWalk(StoreCheck& c, int k, const KeyLayout& key, uint32_t rowSize)
      : c_(c),
        k_(k),
        key_(key),
        rowSize_(rowSize),
        marks_(static_cast<size_t>(key.pages) + 1, kUnseen) {}

  void Run() {
    KeyState& ks = c_.keys[k_ - 1];
    if (c_.full) ks.seen.assign(c_.state.size(), 0);
    complete_ = true;
    int64_t entries = 0;
    engine::WalkTree(key_.d.RootPage, key_.duplicates, *this, &entries);
    if (complete_ && entries != key_.d.EntryCount) {
      c_.Report(ProblemKind::kEntryCount, k_, 0, 0,
                KeyPlace(k_) + ": the key header counts " +
                    Counted(key_.d.EntryCount, "entry", "entries") + ", the tree holds " +
                    Thousands(entries));
    }
    ks.treeComplete = complete_;
    const bool chainWhole = FreeChain();
    if (complete_ && chainWhole) Leaked();
  }

  // The walk's visitor (engine/tree_walk.h).

  // Whether page may be entered from `from` (item `item`); reports why not.
  engine::WalkStep Enter(int32_t page, const engine::WalkPage* from, int item, int depth) {
    const int64_t fromPage = from == nullptr ? 0 : from->number;
    const auto whence = [&] {
      return from == nullptr ? KeyPlace(k_) + ": the root"
                             : ItemPlace(k_, fromPage, item) + ": the child";
    };
    if (page < 1 || page > key_.d.UsedCount) {
      c_.Report(ProblemKind::kPageLink, k_, 0, fromPage,
                whence() + " link " + Thousands(page) + " is outside the key's pages 1.." +
                    Thousands(key_.d.UsedCount));
      return Skip();
    }
    if (page > key_.pages) return Skip();  // past the end of the file: the size is reported
    if (marks_[static_cast<size_t>(page)] != kUnseen) {
      c_.Report(ProblemKind::kPageTwice, k_, 0, page,
                whence() + " link reaches page " + Thousands(page) + " a second time");
      return Skip();
    }
    if (depth > engine::kMaxDepth) {
      c_.Report(ProblemKind::kLeafDepth, k_, 0, page,
                whence() + " link reaches page " + Thousands(page) + " below level " +
                    std::to_string(engine::kMaxDepth));
      return Skip();
    }
    return engine::WalkStep::kGoOn;
  }

  // Reads and checks the page; kSkip when its items cannot be used.
  engine::WalkStep Load(engine::WalkPage& f) {
    const int64_t page = f.number;
    marks_[static_cast<size_t>(page)] = kInTree;
    const uint32_t size = engine::PageSizeFor(key_.length);
    std::string why;
    const int64_t got = c_.index.ReadAt(PageOffset(page), f.bytes, size, &why);
    if (got != static_cast<int64_t>(size)) {
      c_.Report(ProblemKind::kIndexSize, k_, 0, page,
                PagePlace(k_, page) + " cannot be read" + (got < 0 ? " (" + why + ")" : ""));
      return Skip();
    }
    const uint8_t* p = f.bytes;
    const int count = engine::ItemCount(p);
    int item = 0;
    switch (engine::TakeIndexPage(f.bytes, key_.length, &item)) {
      case engine::PageFault::kTooManyItems:
      case engine::PageFault::kNoItems:
        c_.Report(ProblemKind::kPageItems, k_, 0, page,
                  PagePlace(k_, page) + " holds " + Counted(count, "item", "items") +
                      (count == 0 ? "" : ", more than a page can hold (62)"));
        return Skip();
      case engine::PageFault::kKeyTooLong:
        c_.Report(ProblemKind::kPageItems, k_, 0, page,
                  ItemPlace(k_, page, item) + ": the key is longer than " +
                      std::to_string(key_.length) + " characters");
        return Skip();
      case engine::PageFault::kMixedChildren: {
        const bool leaf = engine::LeftChild(p) == 0;
        c_.Report(ProblemKind::kLeafDepth, k_, 0, page,
                  ItemPlace(k_, page, item) +
                      (leaf ? ": a child link in a leaf" : ": no child link in an inner page"));
        complete_ = false;
        f.leaf = true;  // its entries still count; its children are not followed
        break;
      }
      case engine::PageFault::kNone:
        f.leaf = engine::LeftChild(p) == 0;
        break;
    }
    f.count = count;
    return engine::WalkStep::kGoOn;
  }

  engine::WalkStep Leaf(const engine::WalkPage& f, int firstLeafDepth) {
    if (f.depth != firstLeafDepth) {
      c_.Report(ProblemKind::kLeafDepth, k_, 0, f.number,
                PagePlace(k_, f.number) + " is a leaf at level " + std::to_string(f.depth) +
                    ", the first leaf is at level " + std::to_string(firstLeafDepth));
    }
    Prefetch(f.bytes, f.count);
    return engine::WalkStep::kGoOn;
  }

  // One entry, in tree order: the order after the previous entry, then
  // the record it points at. Small enough to be inlined into the walk; what
  // it reports is said by the functions after it.
  [[gnu::always_inline]] bool Entry(const engine::WalkEntry& e) {
    KeyState& ks = c_.keys[k_ - 1];
    if (e.order != 1) Unordered(e, ks);
    const engine::RecRef ref = e.ref;
    if (ref < 1 || ref > c_.usedCount) {
      Dangling(e, "record " + Thousands(ref) + ", outside 1.." + Thousands(c_.usedCount));
      return true;
    }
    if (ref > c_.slots) return true;  // past the end of the data file: its size is reported
    const auto r = static_cast<size_t>(ref);
    if (c_.state[r] != SlotState::kLive) {
      NotLive(e, c_.state[r]);
      return true;
    }
    // The page check made sure of the zero byte within the key's length.
    const size_t length = std::strlen(reinterpret_cast<const char*>(e.key));
    if (!c_.full) {
      ks.entries.Add(ref, KeyHash(e.key, length));
      return true;
    }
    if (ks.seen[r] < UINT8_MAX) ++ks.seen[r];
    if (KeyHash(e.key, length) != ks.hashes[r]) WrongKey(e, ks);
    return true;
  }

 private:
  // An entry not after the one before it (the first entry has order 1).
  [[gnu::noinline]] void Unordered(const engine::WalkEntry& e, KeyState& ks) {
    if (e.order == 0 && e.ref == e.previousRef) {
      // The same entry again: reported for its record as a duplicate.
    } else if (e.order == 0 && !key_.duplicates) {
      // Two records under one unique key: reported for the records.
      ks.mayShare = true;
    } else {
      ks.mayShare = true;
      c_.Report(ProblemKind::kKeyOrder, k_, 0, e.page.number,
                ItemPlace(k_, e.page.number, e.item) + ": " + Quoted(engine::KeyText(e.key)) +
                    " (record " + Thousands(e.ref) + ") is not after " +
                    Quoted(engine::KeyText(e.previousKey)) + " (record " +
                    Thousands(e.previousRef) + ")");
    }
  }

  // An entry that points at no live record: what it points at.
  [[gnu::noinline]] void Dangling(const engine::WalkEntry& e, const std::string& at) {
    c_.Report(ProblemKind::kDanglingEntry, k_, e.ref, e.page.number, PointsAt(e) + at);
  }
  [[gnu::noinline]] void NotLive(const engine::WalkEntry& e, SlotState state) {
    const std::string slot = "slot " + Thousands(e.ref);
    switch (state) {
      case SlotState::kLive:
        return;
      case SlotState::kFree:
        return Dangling(e, slot + ", a free slot");
      case SlotState::kSection:
        return Dangling(e, slot + ", a continuation section");
      case SlotState::kOther:
        return Dangling(e, slot + ", which holds no live record");
    }
  }

  // An entry whose key's hash is not its record's: the record's own key.
  [[gnu::noinline]] void WrongKey(const engine::WalkEntry& e, KeyState& ks) {
    bool ok = false;
    const std::string own = c_.StoredKeyOf(e.ref, k_, &ok);
    if (ok && own == engine::KeyText(e.key)) return;
    ks.mayShare = true;
    c_.Report(ProblemKind::kWrongKey, k_, e.ref, e.page.number,
              PointsAt(e) + "record " + Thousands(e.ref) + ", whose key " + std::to_string(k_) +
                  " is " + (ok ? Quoted(own) : std::string("unreadable")));
  }

  std::string PointsAt(const engine::WalkEntry& e) const {
    return ItemPlace(k_, e.page.number, e.item) + ": " + Quoted(engine::KeyText(e.key)) +
           " points at ";
  }

  uint64_t PageOffset(int64_t page) const {
    return static_cast<uint64_t>(page) * rowSize_ + key_.base;
  }

  // A link or page whose subtree is not walked: the tree is not complete.
  engine::WalkStep Skip() {
    complete_ = false;
    return engine::WalkStep::kSkip;
  }

  // Asks the processor for what the entries of a leaf look up by record
  // (the slot's state, its count of entries and key hash) before they are
  // checked one by one: records lie scattered in key order, and the
  // look-ups of a page then overlap instead of waiting one after the other.
  void Prefetch(const uint8_t* p, int count) const {
    const KeyState& ks = c_.keys[k_ - 1];
    for (int i = 1; i <= count; ++i) {
      const engine::RecRef ref = engine::ItemRef(engine::Item(p, i));
      if (ref < 1 || ref > c_.slots) continue;
      const auto r = static_cast<size_t>(ref);
      __builtin_prefetch(&c_.state[r]);
      if (!c_.full) continue;
      __builtin_prefetch(&ks.seen[r]);
      __builtin_prefetch(&ks.hashes[r]);
    }
  }

  // The free-page chain; false when it could not be followed to its end.
  bool FreeChain() {
    int64_t length = 0;
    int64_t from = 0;
    int32_t at = key_.d.FreeHead;
    while (at != -1) {
      const auto whence = [&] {
        return from == 0 ? KeyPlace(k_) + ": the free-page chain starts at "
                         : PagePlace(k_, from) + " on the free chain links to ";
      };
      if (at < 1 || at > key_.d.UsedCount) {
        c_.Report(ProblemKind::kFreePages, k_, 0, from,
                  whence() + Thousands(at) + ", outside 1.." + Thousands(key_.d.UsedCount));
        return false;
      }
      if (at > key_.pages) return false;  // past the end of the file: the size is reported
      uint8_t& mark = marks_[static_cast<size_t>(at)];
      if (mark != kUnseen) {
        c_.Report(
            ProblemKind::kFreePages, k_, 0, at,
            whence() + "page " + Thousands(at) +
                (mark == kInTree ? ", a page of the tree" : " a second time: the chain loops"));
        return false;
      }
      mark = kOnFreeChain;
      ++length;
      uint8_t link[engine::kFreeLinkSize];
      std::string why;
      const int64_t got = c_.index.ReadAt(PageOffset(at), link, sizeof link, &why);
      if (got != static_cast<int64_t>(sizeof link)) return false;
      from = at;
      at = engine::GetI32(link);
    }
    const bool countInRange = key_.d.FreeCount >= 0 && key_.d.FreeCount <= key_.d.UsedCount;
    if (countInRange && length != key_.d.FreeCount) {  // else the header is reported
      c_.Report(ProblemKind::kFreePages, k_, 0, 0,
                KeyPlace(k_) + ": the free-page chain holds " + Counted(length, "page", "pages") +
                    ", the key header's FreeCount is " + Thousands(key_.d.FreeCount));
    }
    return true;
  }

  void Leaked() {
    for (int64_t page = 1; page <= key_.pages; ++page) {
      if (marks_[static_cast<size_t>(page)] != kUnseen) continue;
      c_.Report(ProblemKind::kLeakedPage, k_, 0, page,
                PagePlace(k_, page) + " is neither in the tree nor on the free chain");
    }
  }

  StoreCheck& c_;
  int k_;
  const KeyLayout& key_;
  uint32_t rowSize_;
  std::vector<uint8_t> marks_;  // by page
  bool complete_ = true;
};

// The key headers of row 0; false when the layout of the rows is unknown.
bool ReadKeyHeaders(StoreCheck& c, std::vector<KeyLayout>* keys, uint32_t* rowSize) {
  uint32_t base = 0;
  for (int k = 1; k <= c.schema.keyCount; ++k) {
    KeyLayout& key = (*keys)[static_cast<size_t>(k - 1)];
    key.base = base;
    uint8_t bytes[engine::kKeyHeaderSize];
    std::string why;
    const int64_t got = c.index.ReadAt(base, bytes, sizeof bytes, &why);
    if (got < 0) {
      c.result.NotChecked(c.indexName + " cannot be read (" + why + ")");
      return false;
    }
    if (got < static_cast<int64_t>(sizeof bytes)) {
      c.Report(ProblemKind::kIndexSize, k, 0, 0,
               "the index file is " +
                   Counted(static_cast<int64_t>(c.index.size()), "byte", "bytes") +
                   ", too short for the header of key " + std::to_string(k));
      return false;
    }
    engine::TakeKeyHeader(bytes, k, &key.d);
    const engine::KeySpec& spec = c.schema.keys[k - 1];
    key.duplicates = spec.duplicates != 0;
    int length = 0;
    if (engine::KeyLengthOfPageSize(key.d.SlotSize, &length) != 0 || length != spec.length) {
      c.Report(ProblemKind::kKeyHeader, k, 0, 0,
               KeyPlace(k) + ": page size " + Thousands(static_cast<int32_t>(key.d.SlotSize)) +
                   ", not the " + Thousands(engine::PageSizeFor(spec.length)) + " of keys of " +
                   std::to_string(spec.length) + " characters");
      return false;
    }
    key.length = length;
    base += key.d.SlotSize;
    // The rest of the key's area in row 0 is zero.
    NonZeroBytes rest;
    if (!FindNonZeroBytes(c.index, key.base + engine::kKeyHeaderSize,
                          key.d.SlotSize - engine::kKeyHeaderSize, &rest, &why)) {
      c.result.NotChecked(c.indexName + " cannot be read (" + why + ")");
      return false;
    }
    if (rest.count > 0) {
      c.Report(ProblemKind::kNotZero, k, 0, 0,
               KeyPlace(k) + ", row 0: " + NonZeroText(rest, engine::kKeyHeaderSize) +
                   " in the key's area, which after the " + std::to_string(engine::kKeyHeaderSize) +
                   " bytes of its header must be zero");
    }
    const uint8_t flag = engine::KeyHeaderDuplicates(bytes);
    if (flag > 1) {
      c.Report(ProblemKind::kFlagByte, k, 0, 0,
               KeyPlace(k) + ": the header's AllowDuplicates byte is " + std::to_string(flag) +
                   ", neither 0 nor 1");
    } else if (key.d.AllowDuplicates != key.duplicates) {
      c.Report(ProblemKind::kKeyHeader, k, 0, 0,
               KeyPlace(k) + ": the header " + (key.d.AllowDuplicates ? "allows" : "forbids") +
                   " duplicates, the key " + (key.duplicates ? "allows" : "forbids") + " them");
    }
    key.usable = true;
    if (key.d.UsedCount < 0) {
      c.Report(ProblemKind::kKeyHeader, k, 0, 0,
               KeyPlace(k) + ": UsedCount " + Thousands(key.d.UsedCount) + " is below 0");
      key.usable = false;
      continue;
    }
    if (key.d.FreeCount < 0 || key.d.FreeCount > key.d.UsedCount) {
      c.Report(ProblemKind::kKeyHeader, k, 0, 0,
               KeyPlace(k) + ": FreeCount " + Thousands(key.d.FreeCount) + " is outside 0.." +
                   Thousands(key.d.UsedCount));
    }
    if (key.d.EntryCount < 0) {
      c.Report(ProblemKind::kKeyHeader, k, 0, 0,
               KeyPlace(k) + ": EntryCount " + Thousands(key.d.EntryCount) + " is below 0");
    }
    key.treeUsable = true;
    if (key.d.RootPage < 0 || key.d.RootPage > key.d.UsedCount) {
      c.Report(ProblemKind::kKeyHeader, k, 0, 0,
               KeyPlace(k) + ": RootPage " + Thousands(key.d.RootPage) + " is outside 0.." +
                   Thousands(key.d.UsedCount));
      key.treeUsable = false;
    }
  }
  *rowSize = base;
  return true;
}

// Pages of a key above its UsedCount, in rows that other keys' pages need,
// were written zero with their row and belong to no tree; false when the
// file cannot be read.
bool CheckPagesAboveUsed(StoreCheck& c, int k, const KeyLayout& key, uint32_t rowSize,
                         int64_t rows) {
  for (int64_t page = key.d.UsedCount + int64_t{1}; page <= rows; ++page) {
    NonZeroBytes found;
    std::string why;
    if (!FindNonZeroBytes(c.index, static_cast<uint64_t>(page) * rowSize + key.base, key.d.SlotSize,
                          &found, &why)) {
      c.result.NotChecked(c.indexName + " cannot be read (" + why + ")");
      return false;
    }
    if (found.count == 0) continue;
    c.Report(ProblemKind::kNotZero, k, 0, page,
             PagePlace(k, page) + ": " + NonZeroText(found, 0) + "; above the key's UsedCount " +
                 Thousands(key.d.UsedCount) + " a page must be zero");
  }
  return true;
}

}  // namespace

void CheckIndexFile(StoreCheck& c) {
  std::vector<KeyLayout> keys(static_cast<size_t>(c.schema.keyCount));
  uint32_t rowSize = 0;
  if (!ReadKeyHeaders(c, &keys, &rowSize)) return;
  int64_t rowsNeeded = 0;
  bool allUsable = true;
  for (const KeyLayout& key : keys) {
    if (key.usable) rowsNeeded = std::max<int64_t>(rowsNeeded, key.d.UsedCount);
    allUsable = allUsable && key.usable;
  }
  // Rows are added whole, one when a key's UsedCount first passes the rows
  // there are: the file holds exactly the rows of the largest UsedCount.
  const uint64_t size = c.index.size();
  const uint64_t wanted = (static_cast<uint64_t>(rowsNeeded) + 1) * rowSize;
  const uint64_t partial = size % rowSize;
  const int64_t extraRows = static_cast<int64_t>((size - partial) / rowSize) - (rowsNeeded + 1);
  const auto sizeText = [&] {
    return "the index file is " + Counted(static_cast<int64_t>(size), "byte", "bytes") +
           "; its pages need " + Thousands(static_cast<int64_t>(wanted)) + " (" +
           Thousands(rowsNeeded + 1) + " rows of " + Thousands(rowSize) + " bytes)";
  };
  if (size < wanted) {
    c.Report(ProblemKind::kIndexSize, 0, 0, 0, sizeText());
  } else if (partial != 0 || (allUsable && extraRows > 0)) {
    std::string more;
    if (allUsable && extraRows > 0) {
      more = Counted(extraRows, "row", "rows") + " more than the keys' pages need";
    }
    if (partial != 0) {
      more += (more.empty() ? "" : " and ") + std::string("a partial row of ") +
              Counted(static_cast<int64_t>(partial), "byte", "bytes") + " at its end";
    }
    c.Report(ProblemKind::kIndexSize, 0, 0, 0, sizeText() + ": it holds " + more);
  }
  const int64_t rows = static_cast<int64_t>(size / rowSize) - 1;
  const auto walk = [&c, &keys, rowSize](int k) {
    TreeWalk(c, k, keys[static_cast<size_t>(k - 1)], rowSize).Run();
  };
  std::vector<int> later;  // quick mode: the keys whose trees are walked side by side
  for (int k = 1; k <= c.schema.keyCount; ++k) {
    KeyLayout& key = keys[static_cast<size_t>(k - 1)];
    if (!key.usable) continue;
    key.pages = std::max<int64_t>(0, std::min<int64_t>(key.d.UsedCount, rows));
    // The rows past the largest UsedCount are reported with the size.
    if (!CheckPagesAboveUsed(c, k, key, rowSize, std::min<int64_t>(rows, rowsNeeded))) return;
    if (!key.treeUsable) continue;
    if (c.full) {
      walk(k);
    } else {
      later.push_back(k);
    }
  }
  // The quick mode keeps nothing of the order of what it finds, so each key's
  // tree is walked on a thread of its own (their reports are serialised by
  // StoreCheck::Report; each walk writes only its own key's state).
  std::vector<std::future<void>> walks;
  for (const int k : later) walks.push_back(std::async(std::launch::async, walk, k));
  for (std::future<void>& w : walks) w.get();
}

}  // namespace storecheck
