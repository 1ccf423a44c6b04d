// The checks of an index page read from its file (tree_walk.h).
#include "engine/tree_walk.h"

#include "engine/page_check.h"

namespace engine {

// The count is tested first because the later steps use it to reach the items. *item is set for
// kKeyTooLong and kMixedChildren and left alone otherwise.
PageFault CheckIndexPage(const uint8_t* page, int keyLength, int* item) {
  const int count = ItemCount(page);
  if (count > kMaxItems) return PageFault::kTooManyItems;
  if (count == 0) return PageFault::kNoItems;
  if (!PageIsSound(page, keyLength)) {
    // Finds the first item with no zero byte in its keyLength + 1 key bytes. The last item is
    // named without a test when those before it pass.
    int bad = 1;
    while (bad < count && std::memchr(ItemKey(Item(page, bad)), 0,
                                      static_cast<size_t>(keyLength) + 1) != nullptr) {
      ++bad;
    }
    *item = bad;
    return PageFault::kKeyTooLong;
  }
  const bool leaf = LeftChild(page) == 0;
  for (int i = 1; i <= count; ++i) {
    if ((ItemChild(Item(page, i)) == 0) != leaf) {
      *item = i;
      return PageFault::kMixedChildren;
    }
  }
  return PageFault::kNone;
}

PageFault TakeIndexPage(uint8_t* page, int keyLength, int* item) {
  if (ItemCount(page) > kMaxItems) return PageFault::kTooManyItems;
  // Unpacking changes the page in place, so the count is checked before it.
  UnpackItems(page, keyLength);
  return CheckIndexPage(page, keyLength, item);
}

}  // namespace engine
