// Data file images for tests (see data_file_images.h).
#include "tests/support/data_file_images.h"

#include <algorithm>

#include "tests/support/le_bytes.h"

namespace test_support {

// Builds data file images in memory, from single fields up to whole files. The header, head,
// continuation and freed slot images are made by free functions; ChainedFile keeps such images in
// a map by slot number until Build lays them end to end behind the header slot. A chained record
// goes in by NextSlots, which hands out slot numbers, and then PutRecord, which cuts the record
// over them. A later put on the same number replaces the earlier image.
void PutHeader(Bytes& image, const DataHeader& h) {
  Put32(image, kFreeHeadAt, h.freeHead);
  Put32(image, kFreeCountAt, h.freeCount);
  Put32(image, kUsedCountAt, h.usedCount);
  Put32(image, kRecordLengthAt, h.slotSize);
  Put32(image, kKeyCountAt, h.keyCount);
  // at() here and in Put32 checks the offset, so an image under 21 bytes throws std::out_of_range.
  image.at(kNotClosedAt) = h.notClosed;
}

Bytes HeaderSlot(const DataHeader& h) {
  Bytes slot(h.slotSize, 0);
  PutHeader(slot, h);
  return slot;
}

Bytes Field(std::string_view text, size_t width) {
  Bytes f(width, ' ');
  std::copy_n(text.begin(), std::min(width, text.size()), f.begin());
  return f;
}

void PutField(Bytes& record, size_t at, std::string_view text, size_t width) {
  const Bytes f = Field(text, width);
  std::copy(f.begin(), f.end(), record.begin() + static_cast<long>(at));
}

Bytes DataFile(DataHeader h, const std::vector<Bytes>& slots, bool setUsed) {
  // The slots are appended at the length they have: slot n lies at n * slot length only if each is
  // h.slotSize bytes long.
  if (setUsed) h.usedCount = static_cast<int32_t>(slots.size());
  Bytes file = HeaderSlot(h);
  for (const Bytes& s : slots) file.insert(file.end(), s.begin(), s.end());
  return file;
}

void ChainedFile::PutSlot(int32_t n, const Bytes& image) {
  Bytes slot(s_, 0);
  std::copy_n(image.begin(), std::min<size_t>(image.size(), s_), slot.begin());
  slots_[n] = slot;
}

// With s = 512, data fills bytes 0 to 505, count lies at 506 and next at 508. count is stored as
// given, even when it differs from the data's size. s must be at least 6, as the unsigned s - 6
// would wrap.
Bytes HeadSection(uint32_t s, const Bytes& data, uint32_t count, int32_t next) {
  Bytes slot(s, 0);
  std::copy_n(data.begin(), std::min<size_t>(data.size(), s - 6), slot.begin());
  Put16(slot, s - 6, count);
  Put32(slot, s - 4, next);
  return slot;
}

Bytes ContinuationSection(uint32_t s, const Bytes& data, uint32_t count, int32_t next) {
  Bytes slot(s, 0);
  slot[0] = 1;
  std::copy_n(data.begin(), std::min<size_t>(data.size(), s - 7), slot.begin() + 1);
  Put16(slot, s - 6, count);
  Put32(slot, s - 4, next);
  return slot;
}

Bytes FreedSlot(uint32_t s, int32_t link, uint8_t fill) {
  Bytes slot(s, fill);
  Put32(slot, 0, link);
  return slot;
}

void ChainedFile::PutHead(int32_t n, const Bytes& data, uint32_t count, int32_t next) {
  slots_[n] = HeadSection(s_, data, count, next);
}

void ChainedFile::PutContinuation(int32_t n, const Bytes& data, uint32_t count,
                                  int32_t next) {
  slots_[n] = ContinuationSection(s_, data, count, next);
}

void ChainedFile::PutFree(int32_t n, int32_t link, uint8_t fill) {
  slots_[n] = FreedSlot(s_, link, fill);
}

std::vector<int32_t> ChainedFile::NextSlots(size_t recordSize, int32_t* next) const {
  const size_t headRoom = s_ - 6, room = s_ - 7;
  // The division rounds up. With s = 512 the head holds 506 bytes and a continuation 505: a record
  // of 506 bytes takes 1 section, 507 takes 2, 1011 still 2, and 1012 takes 3. An empty record
  // takes one.
  const size_t sections =
      recordSize <= headRoom ? 1 : 1 + (recordSize - headRoom + room - 1) / room;
  std::vector<int32_t> at;
  for (size_t i = 0; i < sections; ++i) at.push_back((*next)++);
  return at;
}

void ChainedFile::PutRecord(const Bytes& record, const std::vector<int32_t>& at) {
  const uint32_t headRoom = s_ - 6, room = s_ - 7;
  size_t offset = 0;
  for (size_t i = 0; i < at.size(); ++i) {
    const uint32_t cap = i == 0 ? headRoom : room;
    const uint32_t count =
        static_cast<uint32_t>(std::min<size_t>(cap, record.size() - offset));
    const Bytes data = Slice(record, offset, count);
    // 0 ends the chain; slot 0 is the header, so it is no section's number. A 1012-byte record at
    // slots 3, 4, 5 with s = 512 gets counts 506, 505, 1 and next fields 4, 5, 0.
    const int32_t next = i + 1 < at.size() ? at[i + 1] : 0;
    if (i == 0) {
      PutHead(at[i], data, count, next);
    } else {
      PutContinuation(at[i], data, count, next);
    }
    offset += count;
  }
}

DataHeader ChainedFile::DefaultHeader() {
  DataHeader h;
  h.slotSize = 512;
  h.keyCount = 2;
  return h;
}

Bytes ChainedFile::Build(DataHeader h, bool setUsed) const {
  h.slotSize = s_;
  // The map is ordered by slot number, so its last key is the highest.
  const int32_t highest = slots_.empty() ? 0 : slots_.rbegin()->first;
  if (setUsed) h.usedCount = highest;
  Bytes file = HeaderSlot(h);
  for (int32_t n = 1; n <= highest; ++n) {
    auto it = slots_.find(n);
    Bytes slot;
    if (it != slots_.end()) {
      slot = it->second;
    } else {
      // freeHead and freeCount stay as h gave them; these fillers are not added to the header's
      // free chain.
      slot = FreedSlot(s_, -1, 0x55);
    }
    file.insert(file.end(), slot.begin(), slot.end());
  }
  return file;
}

}  // namespace test_support
