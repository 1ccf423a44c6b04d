// Imaging pages and the key header at most once per key operation.
#include "engine/key_journal.h"

#include "engine/journal.h"
#include "engine/page_pool.h"
#include "engine/status.h"
#include "engine/stores.h"

namespace engine {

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

bool ImagePageOnce(RecordStore* store, ImagedPages& imaged, uint8_t* buffer,
                   int32_t pageNumber, int16_t overflowCode) {
  if (!store->JournalMode || imaged.Contains(pageNumber)) return EngineOk;
  if (imaged.count >= kImagedCapacity) {
    // Imaging a page twice would let the second, changed image win at the
    // roll-back; refuse rather than lose the before-image.
    Fail(overflowCode);
    return false;
  }
  WritePageImage(buffer);
  if (!EngineOk) return false;
  imaged.Add(pageNumber);
  return true;
}

bool ImageHeaderOnce(RecordStore* store, ImagedPages& imaged, int keyNumber,
                     const uint8_t image[kHeaderImageSize], int32_t link) {
  if (!store->JournalMode || imaged.Contains(kHeaderEntry)) return EngineOk;
  WriteHeaderImage(store, keyNumber, image, link);
  if (!EngineOk) return false;
  imaged.Add(kHeaderEntry);
  return true;
}

bool LogTakenPage(RecordStore* store, ImagedPages& imaged, int keyNumber,
                  const uint8_t image[kHeaderImageSize], uint8_t* buffer, int32_t pageNumber) {
  if (!store->JournalMode) return EngineOk;
  KeyDescriptor* kd = store->Keys[keyNumber];
  if (!imaged.Contains(kHeaderEntry)) {
    // The link is the one the taken page held: now the chain's head.
    if (!ImageHeaderOnce(store, imaged, keyNumber, image,
                         kd->FromFreeChain ? kd->FreeHead : kNoLink)) {
      // The roll-back has no image of the header to put back, and the take
      // was its first change: the header goes back to the image here.
      inner::TakeHeaderImage(image, keyNumber, kd, nullptr);
      return false;
    }
  } else if (kd->FromFreeChain) {
    WriteSlotLinkImage(store, keyNumber, pageNumber, kd->FreeHead, image);
    if (!EngineOk) return false;
  }
  if (kd->FromFreeChain) DescriptorOf(buffer)->imaged = 1;
  return true;
}

void FinishKeyOperation(RecordStore* store, int16_t rolledBackCode) {
  if (!store->JournalMode) return;
  if (EngineError != 0) {
    RollBack(store);
    if (EngineOk) Fail(rolledBackCode);
  } else {
    const bool done = EngineOk;
    ResetStatus();
    CommitJournal(store);
    if (EngineOk) EngineOk = done;
  }
  ClearImagedFlags();
}

}  // namespace engine
