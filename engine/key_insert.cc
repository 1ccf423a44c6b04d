// Key insertion: the public InsertKey, the tree insertion (InsertEntry,
// InsertAt), placing an item in a page (InsertIntoPage), shifting entries
// into a neighbour before a full page is split (ShiftIntoSibling), the
// 31 | 1 | 31 split and the new root.
#include <cstring>

#include "engine/btree.h"
#include "engine/engine.h"
#include "engine/key_journal.h"
#include "engine/key_operation.h"
#include "engine/page_check.h"
#include "engine/page_pool.h"
#include "engine/status.h"
#include "engine/stores.h"

namespace engine {

namespace {

// Items each half keeps when a full page splits; the one between them moves up.
constexpr int kSplitHalf = 31;
constexpr int kMergedItems = kMaxItems + 1;  // a full page and the pending item

// The working state of one insertion.
struct Insertion : KeyOperation {
  Insertion(RecordStore* s, int k, RecRef r, const uint8_t* searchKey)
      : KeyOperation(s, k, r, searchKey, kAddKeyFailed) {}
  uint8_t pending[kItemSlot] = {};  // the item still to be placed
  bool carry = false;
};

// One level of the descent: the page, the last item smaller than the new
// entry, the page's slot in its parent (-1 for the root) and the parent.
struct Level {
  int32_t page;
  int hi;
  int slotInParent;
  int32_t parent;
};

using ItemRun = uint8_t[kMergedItems][kItemSlot];

// The 63 items of a full page with the pending item after item hi.
void MergePending(const uint8_t* page, int hi, const uint8_t* pending, ItemRun& merged) {
  int m = 0;
  for (int i = 1; i <= hi; ++i) std::memcpy(merged[m++], Item(page, i), kItemSlot);
  std::memcpy(merged[m++], pending, kItemSlot);
  for (int i = hi + 1; i <= kMaxItems; ++i) std::memcpy(merged[m++], Item(page, i), kItemSlot);
}

void PutItems(uint8_t* page, int first, const ItemRun& run, int from, int count) {
  for (int i = 0; i < count; ++i) std::memcpy(Item(page, first + i), run[from + i], kItemSlot);
}

// Moves entries of the full page, with the pending item, into its right or
// left neighbour so that the two end within one entry of each other, and
// gives the parent the new separator. False (without error) when the page
// is the root or the chosen neighbour is full too.
bool ShiftIntoSibling(Insertion& w, const Level& lv) {
  if (lv.slotInParent == -1) return false;
  uint8_t* parent = Fetch(w, lv.parent);
  if (parent == nullptr) return false;
  const int parentCount = ItemCount(parent);
  const int slot = lv.slotInParent;
  if (parentCount == 0 || slot > parentCount) {
    Fail(kDamagedIndex);
    return false;
  }
  const bool toRight = slot < parentCount;
  const int separatorSlot = toRight ? slot + 1 : slot;
  const int32_t siblingNumber = ChildOf(parent, toRight ? slot + 1 : slot - 1);
  uint8_t* sibling = Fetch(w, siblingNumber);
  if (sibling == nullptr) return false;
  const int n = ItemCount(sibling);
  if (n == kMaxItems) return false;
  if (!MakePageWritable(w, parent, lv.parent)) return false;
  if (!MakePageWritable(w, sibling, siblingNumber)) return false;

  // The three pages are the last three fetched: their buffers stay valid.
  uint8_t* full = Fetch(w, lv.page);
  if (full == nullptr) return false;
  parent = Fetch(w, lv.parent);
  if (parent == nullptr) return false;
  sibling = Fetch(w, siblingNumber);
  if (sibling == nullptr) return false;

  ItemRun merged;
  MergePending(full, lv.hi, w.pending, merged);
  uint8_t* separator = Item(parent, separatorSlot);
  if (toRight) {
    // The full page keeps (n + 64) div 2 merged items; the next one goes up;
    // the rest, the old separator and the sibling's items form the sibling.
    const int keep = (n + 64) / 2;
    ItemRun run;
    int m = 0;
    for (int j = keep + 1; j < kMergedItems; ++j) std::memcpy(run[m++], merged[j], kItemSlot);
    std::memcpy(run[m], separator, kItemSlot);
    SetItemChild(run[m++], LeftChild(sibling));
    for (int i = 1; i <= n; ++i) std::memcpy(run[m++], Item(sibling, i), kItemSlot);
    PutItems(sibling, 1, run, 0, m);
    SetItemCount(sibling, static_cast<uint16_t>(m));
    SetLeftChild(sibling, ItemChild(merged[keep]));
    PutItems(full, 1, merged, 0, keep);
    SetItemCount(full, static_cast<uint16_t>(keep));
    std::memcpy(separator, merged[keep], kItemSlot);
    SetItemChild(separator, siblingNumber);
  } else {
    // The sibling takes the old separator and the first merged items up to
    // (e + 65) div 2 - 1 items in all; the next one goes up; the rest stay.
    const int e = n;
    const int total = (e + 65) / 2 - 1;
    const int moved = total - e - 1;
    uint8_t* down = Item(sibling, e + 1);
    std::memcpy(down, separator, kItemSlot);
    SetItemChild(down, LeftChild(full));
    PutItems(sibling, e + 2, merged, 0, moved);
    SetItemCount(sibling, static_cast<uint16_t>(total));
    SetLeftChild(full, ItemChild(merged[moved]));
    PutItems(full, 1, merged, moved + 1, kMergedItems - moved - 1);
    SetItemCount(full, static_cast<uint16_t>(kMergedItems - moved - 1));
    std::memcpy(separator, merged[moved], kItemSlot);
    SetItemChild(separator, lv.page);
  }
  w.carry = false;
  return true;
}

// Splits the full page (buffer left) 31 | 1 | 31 around the pending item;
// the middle item becomes the pending item for the parent level. The full
// page is not fetched again after the new page is taken: its buffer is among
// the three used last, which NewPage does not reuse, and a second fetch
// would put it in front of the new page in the pool's recency order.
void Split(Insertion& w, const Level& lv, uint8_t* left) {
  int32_t rightNumber = 0;
  uint8_t* right = NewWritablePage(w, &rightNumber);
  if (right == nullptr) return;
  ItemRun merged;
  MergePending(left, lv.hi, w.pending, merged);
  PutItems(left, 1, merged, 0, kSplitHalf);
  PutItems(right, 1, merged, kSplitHalf + 1, kSplitHalf);
  SetItemCount(left, kSplitHalf);
  SetItemCount(right, kSplitHalf);
  uint8_t* middle = merged[kSplitHalf];
  SetLeftChild(right, ItemChild(middle));
  SetItemChild(middle, rightNumber);
  std::memcpy(w.pending, middle, kItemSlot);
}

void InsertIntoPage(Insertion& w, const Level& lv) {
  uint8_t* page = Fetch(w, lv.page);
  if (page == nullptr) return;
  // Made writable before it is known whether the page is full: a full
  // page's image goes to the journal before those of the neighbour and the
  // parent that a shift changes with it.
  if (!MakePageWritable(w, page, lv.page)) return;
  const int count = ItemCount(page);
  if (count < kMaxItems) {
    std::memmove(Item(page, lv.hi + 2), Item(page, lv.hi + 1),
                 static_cast<size_t>(count - lv.hi) * kItemSlot);
    std::memcpy(Item(page, lv.hi + 1), w.pending, kItemSlot);
    SetItemCount(page, static_cast<uint16_t>(count + 1));
    w.carry = false;
    return;
  }
  const bool shifted = ShiftIntoSibling(w, lv);
  if (!EngineOk || shifted) return;
  Split(w, lv, page);
}

// level: 1 at the root.
void InsertAt(Insertion& w, int32_t page, int slotInParent, int32_t parent, int level) {
  if (page == 0) {
    w.carry = true;
    SetItemRef(w.pending, w.ref);
    SetItemChild(w.pending, 0);
    std::memcpy(ItemKey(w.pending), w.key, kKeyBytes);
    return;
  }
  if (level > kMaxDepth) {
    Fail(kDamagedIndex);
    return;
  }
  const uint8_t* buffer = Fetch(w, page);
  if (buffer == nullptr) return;
  const inner::PageSearch s = inner::SearchPage(buffer, w.key, w.ref, w.kd->AllowDuplicates);
  if (s.found) {
    w.done = false;  // the entry exists
    w.carry = false;
    return;
  }
  InsertAt(w, ChildOf(buffer, s.hi), s.hi, page, level + 1);
  if (EngineOk && w.carry) InsertIntoPage(w, Level{page, s.hi, slotInParent, parent});
}

}  // namespace

namespace inner {

bool InsertEntry(RecordStore* store, int keyNumber, RecRef recRef, const uint8_t* key) {
  Insertion w(store, keyNumber, recRef, key);
  KeyDescriptor* kd = w.kd;
  if (!BeginKeyChange(w, false)) return false;

  InsertAt(w, kd->RootPage, -1, 0, 1);
  if (!EngineOk) return false;

  if (w.carry) {
    // The root was split, or the tree was empty: a new root above it, the
    // key's root as soon as it is taken.
    const int32_t oldRoot = kd->RootPage;
    uint8_t* root = NewWritablePage(w, &kd->RootPage);
    if (root == nullptr) return false;
    SetItemCount(root, 1);
    SetLeftChild(root, oldRoot);
    std::memcpy(Item(root, 1), w.pending, kItemSlot);
  }

  return EndKeyChange(w, 1);
}

}  // namespace inner

void InsertKey(RecordStore* store, int keyNumber, RecRef recRef, std::string_view key) {
  RunKeyChange(store, keyNumber, recRef, key,
               KeyChange{inner::InsertEntry, true, kAddKeyRolledBack, kAddKeyFailed});
}

}  // namespace engine
