// The soundness check of index pages fetched by the B-tree code.
#include "engine/page_check.h"

#include <cstring>

#include "engine/index_page.h"
#include "engine/page_pool.h"

namespace engine {

bool PageIsSound(const uint8_t* page, int keyLength) {
  const int count = ItemCount(page);
  if (count > kMaxItems) return false;
  const size_t keyBytes = static_cast<size_t>(keyLength) + 1;
  for (int i = 1; i <= count; ++i) {
    const uint8_t* key = ItemKey(Item(page, i));
    // A key of the full length has its zero byte last.
    if (key[keyLength] == 0) continue;
    if (std::memchr(key, 0, keyBytes) == nullptr) return false;
  }
  return true;
}

uint8_t* FetchIndexPage(RecordStore* store, int32_t pageNumber, int keyNumber) {
  const KeyDescriptor* key = store->Keys[keyNumber];
  if (pageNumber < 1 || pageNumber > key->UsedCount) {
    Fail(kDamagedIndex);
    return nullptr;
  }
  uint8_t* page = GetPage(store, pageNumber, keyNumber);
  if (!EngineOk) return nullptr;
  PageDescriptor* d = DescriptorOf(page);
  if (d->checked) return page;
  if (!PageIsSound(page, key->KeyLength)) {
    Fail(kDamagedIndex);
    return nullptr;
  }
  d->checked = 1;
  return page;
}

}  // namespace engine
