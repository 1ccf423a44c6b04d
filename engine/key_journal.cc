// The journal gate of a key operation: imaging pages and the key header at
// most once per operation, before their first change.
#include "engine/key_journal.h"

#include "engine/journal.h"
#include "engine/key_operation.h"
#include "engine/page_pool.h"
#include "engine/status.h"
#include "engine/stores.h"

namespace engine {

namespace {

// Writes the key's header image record with the given link unless the
// header is already imaged in this operation. Returns EngineOk.
bool ImageHeaderOnce(KeyOperation& w, int32_t link) {
  if (!w.store->JournalMode || w.imaged.Contains(kHeaderEntry)) return EngineOk;
  WriteHeaderImage(w.store, w.keyNumber, w.headerImage, link);
  if (!EngineOk) return false;
  w.imaged.Add(kHeaderEntry);
  return true;
}

// Journal mode, after a page for the key was taken: logs the take (see
// NewWritablePage).
bool LogTakenPage(KeyOperation& w, uint8_t* buffer, int32_t pageNumber) {
  KeyDescriptor* kd = w.kd;
  if (!w.imaged.Contains(kHeaderEntry)) {
    // The link is the one the taken page held: now the chain's head.
    if (!ImageHeaderOnce(w, kd->FromFreeChain ? kd->FreeHead : kNoLink)) {
      // The roll-back has no image of the header to put back, and the take
      // was its first change: the header goes back to the image here.
      inner::TakeHeaderImage(w.headerImage, w.keyNumber, kd, nullptr);
      return false;
    }
  } else if (kd->FromFreeChain) {
    WriteSlotLinkImage(w.store, w.keyNumber, pageNumber, kd->FreeHead, w.headerImage);
    if (!EngineOk) return false;
  }
  if (kd->FromFreeChain) DescriptorOf(buffer)->imaged = 1;
  return true;
}

}  // namespace

bool ImagedPages::Contains(int32_t page) const {
  for (int i = 0; i < count; ++i) {
    if (pages[i] == page) return true;
  }
  return false;
}

bool ImagedPages::Add(int32_t page) {
  if (count >= kImagedCapacity) return false;
  pages[count++] = page;
  return true;
}

bool MakePageWritable(KeyOperation& w, uint8_t* buffer, int32_t pageNumber) {
  if (w.store->JournalMode && !w.imaged.Contains(pageNumber)) {
    if (w.imaged.count >= kImagedCapacity) {
      // Imaging a page twice would let the second, changed image win at the
      // roll-back; refuse rather than lose the before-image.
      Fail(w.overflowCode);
      return false;
    }
    WritePageImage(buffer);
    if (!EngineOk) return false;
    w.imaged.Add(pageNumber);
  }
  // Invariant: in journal mode a page is dirty only once its image is in
  // the journal (journal rule 1).
  MarkPageDirty(buffer);
  return EngineOk;
}

uint8_t* NewWritablePage(KeyOperation& w, int32_t* pageNumber) {
  uint8_t* buffer = NewPage(w.store, w.keyNumber, pageNumber);
  if (!EngineOk) return nullptr;
  if (w.store->JournalMode && !LogTakenPage(w, buffer, *pageNumber)) return nullptr;
  MarkPageDirty(buffer);
  return buffer;
}

bool ImageKeyHeader(KeyOperation& w) { return ImageHeaderOnce(w, kNoLink); }

}  // namespace engine
