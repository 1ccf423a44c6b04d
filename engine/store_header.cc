// The data-file header, the key headers of index row 0, the 26-byte header
// image both are written from, and the descriptors of a store.
// (The layout of both headers and of the image: store_format.h.)
#include <algorithm>

#include "engine/dos_file.h"
#include "engine/le.h"
#include "engine/stores.h"
#include "engine/status.h"
#include "platform/heap.h"

namespace engine::inner {

namespace {

constexpr int kFreeHeadAt = kImageFreeHeadAt;
constexpr int kFreeCountAt = kImageFreeCountAt;

// One pointer more than there are keys, since entry 0 is the data file: two keys need three
// pointers. AllocateKeys and FreeKeys both take the size from here, so they must be given the same
// n.
uint32_t KeyArrayBytes(int n) {
  return static_cast<uint32_t>(n + 1) * static_cast<uint32_t>(sizeof(KeyDescriptor*));
}

// Common checks of a descriptor's counts; answers the code, 0 when sound.
int16_t CheckCounts(const KeyDescriptor& d) {
  // Only the counts and the head are tested here; the links inside the chain are not walked.
  if (d.UsedCount < 0 || d.FreeCount < 0 || d.FreeCount > d.UsedCount) {
    return kNotClosedOrNoIndex;
  }
  if (d.FreeHead != -1 && (d.FreeHead < 1 || d.FreeHead > d.UsedCount)) return kBadFreeChain;
  return 0;
}

}  // namespace

int16_t CheckDataHeader(const KeyDescriptor& d) {
  // SlotSize is unsigned, so a negative length in the header shows up as a value above INT32_MAX
  // and is refused.
  if (d.SlotSize < static_cast<uint32_t>(kMinRecordLength) || d.SlotSize > INT32_MAX) {
    return kNotClosedOrNoIndex;
  }
  if (const int16_t code = CheckCounts(d); code != 0) return code;
  // The header slot counts too, hence the + 1: 9 records of 100 bytes fill slots 0 to 9, 1000
  // bytes. The product is taken in 64 bits because it could wrap in 32 and pass the test.
  if ((static_cast<uint64_t>(d.UsedCount) + 1) * d.SlotSize >= kFileLimit) {
    return kNotClosedOrNoIndex;
  }
  return 0;
}

int16_t CheckKeyHeader(const KeyDescriptor& d) {
  if (const int16_t code = CheckCounts(d); code != 0) return code;
  // RootPage 0 passes, being an empty tree.
  if (d.RootPage < 0 || d.RootPage > d.UsedCount || d.EntryCount < 0) {
    return kNotClosedOrNoIndex;
  }
  return 0;
}

void MakeHeaderImage(const RecordStore* store, int key, uint8_t image[kHeaderImageSize]) {
  const KeyDescriptor* d = store->Keys[key];
  // For the data file, bytes 20 to 25 stay zero from this fill; WriteHeader then puts NotClosed
  // into byte 20.
  std::fill(image, image + kHeaderImageSize, uint8_t{0});
  PutI32(image + kFreeHeadAt, d->FreeHead);
  PutI32(image + kFreeCountAt, d->FreeCount);
  PutI32(image + kUsedCountAt, d->UsedCount);
  PutU32(image + kSlotSizeAt, d->SlotSize);
  if (key == 0) {
    PutI32(image + kKeyCountAt, store->KeyCount);
  } else {
    PutI32(image + kRootPageAt, d->RootPage);
    image[kDuplicatesAt] = d->AllowDuplicates ? 1 : 0;
    image[kReservedAt] = 0;
    PutI32(image + kEntryCountAt, d->EntryCount);
  }
}

// Copies the fields unchecked. KeyLength and KeyBase are not in the image and keep their values.
// keyCount is touched only for key 0, so a key's caller may pass null.
void TakeHeaderImage(const uint8_t* image, int key, KeyDescriptor* d, uint8_t* keyCount) {
  d->FreeHead = GetI32(image + kFreeHeadAt);
  d->FreeCount = GetI32(image + kFreeCountAt);
  d->UsedCount = GetI32(image + kUsedCountAt);
  d->SlotSize = GetU32(image + kSlotSizeAt);
  if (key == 0) {
    *keyCount = image[kKeyCountAt];
  } else {
    d->RootPage = GetI32(image + kRootPageAt);
    d->AllowDuplicates = image[kDuplicatesAt] != 0;
    d->EntryCount = GetI32(image + kEntryCountAt);
  }
}

uint8_t ReadDataHeader(RecordStore* store, KeyDescriptor* into) {
  uint8_t bytes[kDataHeaderSize];
  ReadAt(store->DataFile, 0, kDataHeaderSize, bytes);
  // A failed read also answers 0, so the result means something only while EngineOk is true.
  if (!EngineOk) return 0;
  return TakeDataHeader(bytes, into, &store->KeyCount);
}

uint8_t ReadHeader(RecordStore* store, int key) {
  ResetStatus();
  if (key == 0) return ReadDataHeader(store, store->Keys[0]);
  KeyDescriptor* d = store->Keys[key];
  uint8_t bytes[kKeyHeaderSize];
  // KeyBase must already be set, as it locates the key's header within row 0.
  ReadAt(store->IndexFile, d->KeyBase, kKeyHeaderSize, bytes);
  if (!EngineOk) return 0;
  TakeHeaderImage(bytes, key, d, nullptr);
  return 0;
}

// notClosed is used for key 0 only. HeaderDirty is left alone; clearing it is up to the caller.
void WriteHeader(RecordStore* store, int key, uint8_t notClosed) {
  ResetStatus();
  uint8_t image[kHeaderImageSize];
  MakeHeaderImage(store, key, image);
  if (key == 0) {
    image[kNotClosedAt] = notClosed;
    WriteAt(store->DataFile, 0, kDataHeaderSize, image);
  } else {
    WriteAt(store->IndexFile, store->Keys[key]->KeyBase, kKeyHeaderSize, image);
  }
}

void AllocateKeys(RecordStore* store, int n) {
  // The failure is set in advance, so every early return reports it; only the full array reaches
  // the ResetStatus at the end.
  Fail(kNoMemoryForKeys);
  const uint32_t arrayBytes = KeyArrayBytes(n);
  if (platform::MaxAvail() < arrayBytes) return;
  auto** keys = static_cast<KeyDescriptor**>(platform::GetMem(arrayBytes));
  if (keys == nullptr) return;
  for (int k = 0; k <= n; ++k) {
    KeyDescriptor* d = nullptr;
    if (platform::MaxAvail() >= sizeof(KeyDescriptor)) d = platform::HeapNew<KeyDescriptor>();
    if (d == nullptr) {
      // Entry k was never obtained, so the undo starts at k - 1. store->Keys is still unchanged at
      // this point.
      for (int j = k - 1; j >= 0; --j) platform::HeapDelete(keys[j]);
      platform::FreeMem(keys, arrayBytes);
      return;
    }
    keys[k] = d;
  }
  store->Keys = keys;
  ResetStatus();
}

void FreeKeys(RecordStore* store, int last) {
  if (store->Keys == nullptr) return;
  for (int k = last; k >= 0; --k) platform::HeapDelete(store->Keys[k]);
  platform::FreeMem(store->Keys, KeyArrayBytes(last));
  store->Keys = nullptr;
}

}  // namespace engine::inner
