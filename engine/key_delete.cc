// Key deletion: the public RemoveKey, the driver (DeleteEntry), the
// recursive descent (DeleteAt), the in-order predecessor that takes the
// place of an inner entry (ReplaceByPredecessor), borrowing from and merging
// with a neighbour (RepairUnderflow) and the dropped root.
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

// A page other than the root underflows when it holds this many entries or
// fewer.
constexpr int kUnderflowCount = 30;

// The working state of one deletion.
struct Deletion : KeyOperation {
  Deletion(RecordStore* s, int k, RecRef r, const uint8_t* searchKey)
      : KeyOperation(s, k, r, searchKey, kDeleteKeyFailed) {}
  bool underflow = false;
  int32_t foundPage = 0;  // the inner page holding the entry, and its slot
  int foundSlot = 0;
};

void CopyItem(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, kItemSlot); }

// Removes item i by moving the later items one slot to the left.
void RemoveItem(uint8_t* page, int i) {
  const int count = ItemCount(page);
  std::memmove(Item(page, i), Item(page, i + 1), static_cast<size_t>(count - i) * kItemSlot);
  SetItemCount(page, static_cast<uint16_t>(count - 1));
}

// The child at the given slot of the parent holds 30 entries: it borrows
// from the right sibling (or, as the last child, the left one) or is merged
// with it. Borrowing leaves the two within one entry of each other; a merge
// makes one page of 62 and takes the separator out of the parent.
void RepairUnderflow(Deletion& w, int32_t parentNumber, int32_t childNumber, int slot) {
  uint8_t* parent = Fetch(w, parentNumber);
  if (parent == nullptr) return;
  uint8_t* child = Fetch(w, childNumber);
  if (child == nullptr) return;
  const int parentCount = ItemCount(parent);
  if (parentCount == 0 || slot > parentCount) {
    Fail(kDamagedIndex);
    return;
  }
  const int c = ItemCount(child);  // 30 in a sound tree
  const bool fromRight = slot < parentCount;
  const int32_t siblingNumber = ChildOf(parent, fromRight ? slot + 1 : slot - 1);
  uint8_t* sibling = Fetch(w, siblingNumber);
  if (sibling == nullptr) return;
  if (!MakePageWritable(w, parent, parentNumber) || !MakePageWritable(w, child, childNumber) ||
      !MakePageWritable(w, sibling, siblingNumber)) {
    return;
  }
  const int s = ItemCount(sibling);
  const int k = (s - kUnderflowCount) / 2;
  if (fromRight) {
    uint8_t* separator = Item(parent, slot + 1);
    uint8_t* down = Item(child, c + 1);
    CopyItem(down, separator);
    SetItemChild(down, LeftChild(sibling));
    if (k > 0) {
      for (int i = 1; i <= k - 1; ++i) CopyItem(Item(child, c + 1 + i), Item(sibling, i));
      const uint8_t* up = Item(sibling, k);
      const int32_t upChild = ItemChild(up);
      CopyItem(separator, up);
      SetItemChild(separator, siblingNumber);
      SetLeftChild(sibling, upChild);
      std::memmove(Item(sibling, 1), Item(sibling, k + 1),
                   static_cast<size_t>(s - k) * kItemSlot);
      SetItemCount(sibling, static_cast<uint16_t>(s - k));
      SetItemCount(child, static_cast<uint16_t>(c + k));
      w.underflow = false;
    } else {
      for (int i = 1; i <= s; ++i) CopyItem(Item(child, c + 1 + i), Item(sibling, i));
      SetItemCount(child, static_cast<uint16_t>(c + 1 + s));
      RemoveItem(parent, slot + 1);
      FreePage(sibling);
      if (!EngineOk) return;
      w.underflow = parentCount - 1 <= kUnderflowCount;
    }
  } else {
    uint8_t* separator = Item(parent, slot);
    if (k > 0) {
      std::memmove(Item(child, k + 1), Item(child, 1), static_cast<size_t>(c) * kItemSlot);
      uint8_t* down = Item(child, k);
      CopyItem(down, separator);
      SetItemChild(down, LeftChild(child));
      for (int i = 1; i <= k - 1; ++i) CopyItem(Item(child, i), Item(sibling, s - k + 1 + i));
      const uint8_t* up = Item(sibling, s - k + 1);
      SetLeftChild(child, ItemChild(up));
      CopyItem(separator, up);
      SetItemChild(separator, childNumber);
      SetItemCount(sibling, static_cast<uint16_t>(s - k));
      SetItemCount(child, static_cast<uint16_t>(c + k));
      w.underflow = false;
    } else {
      uint8_t* down = Item(sibling, s + 1);
      CopyItem(down, separator);
      SetItemChild(down, LeftChild(child));
      for (int i = 1; i <= c; ++i) CopyItem(Item(sibling, s + 1 + i), Item(child, i));
      SetItemCount(sibling, static_cast<uint16_t>(s + 1 + c));
      SetItemCount(parent, static_cast<uint16_t>(parentCount - 1));  // the separator was last
      FreePage(child);
      if (!EngineOk) return;
      w.underflow = parentCount - 1 <= kUnderflowCount;
    }
  }
}

// The greatest entry of the subtree at page takes the place of the found
// entry, which keeps its position and child.
void ReplaceByPredecessor(Deletion& w, int32_t page, int level) {
  if (level > kMaxDepth) {
    Fail(kDamagedIndex);
    return;
  }
  uint8_t* buffer = Fetch(w, page);
  if (buffer == nullptr) return;
  const int count = ItemCount(buffer);
  if (count == 0) {
    Fail(kDamagedIndex);
    return;
  }
  const int32_t right = ItemChild(Item(buffer, count));
  if (right != 0) {
    ReplaceByPredecessor(w, right, level + 1);
    if (EngineOk && w.underflow) RepairUnderflow(w, page, right, count);
    return;
  }
  // The page of the found item is fetched again (its buffer may have been
  // reused on the way down); the leaf, fetched just before, keeps its buffer
  // and is not fetched again, so the found item's page ends up in front of
  // it in the pool's recency order.
  uint8_t* holder = Fetch(w, w.foundPage);
  if (holder == nullptr) return;
  uint8_t* leaf = buffer;
  if (!MakePageWritable(w, holder, w.foundPage) || !MakePageWritable(w, leaf, page)) return;
  uint8_t* last = Item(leaf, count);
  uint8_t* target = Item(holder, w.foundSlot);
  SetItemChild(last, ItemChild(target));
  CopyItem(target, last);
  SetItemCount(leaf, static_cast<uint16_t>(count - 1));
  w.underflow = count - 1 <= kUnderflowCount;
}

// level: 1 at the root.
void DeleteAt(Deletion& w, int32_t page, int level) {
  if (page == 0) {
    w.done = false;  // the entry is missing
    w.underflow = false;
    return;
  }
  if (level > kMaxDepth) {
    Fail(kDamagedIndex);
    return;
  }
  uint8_t* buffer = Fetch(w, page);
  if (buffer == nullptr) return;
  const inner::PageSearch s = inner::SearchPage(buffer, w.key, w.ref, w.kd->AllowDuplicates);
  const int32_t child = ChildOf(buffer, s.hi);
  if (s.found) {
    if (child == 0) {
      if (!MakePageWritable(w, buffer, page)) return;
      RemoveItem(buffer, s.mid);
      w.underflow = ItemCount(buffer) <= kUnderflowCount;
      return;
    }
    w.foundPage = page;
    w.foundSlot = s.mid;
    ReplaceByPredecessor(w, child, level + 1);
  } else {
    DeleteAt(w, child, level + 1);
  }
  if (EngineOk && w.underflow) RepairUnderflow(w, page, child, s.hi);
}

}  // namespace

namespace inner {

bool DeleteEntry(RecordStore* store, int keyNumber, RecRef recRef, const uint8_t* key) {
  Deletion w(store, keyNumber, recRef, key);
  KeyDescriptor* kd = w.kd;
  if (!BeginKeyChange(w, true)) return false;

  DeleteAt(w, kd->RootPage, 1);
  if (!EngineOk) return false;

  if (w.underflow) {
    // A root left without entries gives way to its only child.
    uint8_t* root = Fetch(w, kd->RootPage);
    if (root == nullptr) return false;
    if (ItemCount(root) == 0) {
      if (!MakePageWritable(w, root, kd->RootPage)) return false;
      kd->RootPage = LeftChild(root);
      FreePage(root);
      if (!EngineOk) return false;
    }
  }

  return EndKeyChange(w, -1);
}

}  // namespace inner

void RemoveKey(RecordStore* store, int keyNumber, RecRef recRef, std::string_view key) {
  RunKeyChange(store, keyNumber, recRef, key,
               KeyChange{inner::DeleteEntry, false, kDeleteKeyRolledBack, kDeleteKeyFailed});
}

}  // namespace engine
