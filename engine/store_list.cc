// The open-store list: a singly linked list of heap entries, one per open
// store, in opening order. The engine closes what is left on it at shutdown
// and at program exit.
#include "engine/stores.h"
#include "engine/status.h"
#include "platform/heap.h"

namespace engine::inner {

namespace {

struct StoreListEntry {
  RecordStore* store = nullptr;
  StoreListEntry* next = nullptr;
};

// Program-wide: the head of the list, empty at engine set-up.
StoreListEntry* OpenStoreList = nullptr;

StoreListEntry* EntryOf(const RecordStore* store) {
  for (StoreListEntry* e = OpenStoreList; e != nullptr; e = e->next) {
    if (e->store == store) return e;
  }
  return nullptr;
}

}  // namespace

void RegisterStore(RecordStore* store) {
  ResetStatus();
  if (platform::MaxAvail() < sizeof(StoreListEntry)) {
    Fail(kNoMemoryOpen);
    return;
  }
  auto* entry = platform::HeapNew<StoreListEntry>();
  entry->store = store;
  StoreListEntry** tail = &OpenStoreList;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
}

void UnregisterStore(RecordStore* store) {
  ResetStatus();
  for (StoreListEntry** link = &OpenStoreList; *link != nullptr; link = &(*link)->next) {
    if ((*link)->store == store) {
      StoreListEntry* entry = *link;
      *link = entry->next;
      platform::HeapDelete(entry);
      return;
    }
  }
}

bool IsRegistered(const RecordStore* store) { return EntryOf(store) != nullptr; }

// Engine set-up starts with an empty list. Entries of an earlier run are
// forgotten, not freed: the heap they came from may have been reset since.
void ClearStoreList() { OpenStoreList = nullptr; }

RecordStore* FirstStore() { return OpenStoreList ? OpenStoreList->store : nullptr; }

RecordStore* NextStore(RecordStore* store) {
  StoreListEntry* e = EntryOf(store);
  return (e != nullptr && e->next != nullptr) ? e->next->store : nullptr;
}

}  // namespace engine::inner
