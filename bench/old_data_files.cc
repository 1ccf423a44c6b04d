// The old data files of the benchmarks (old_data_files.h).
#include "bench/old_data_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "appdb/records.h"
#include "appdb/schema.h"
#include "engine/le.h"
#include "engine/stores.h"
#include "varrec/section_layout.h"

namespace bench {

namespace {

void Header(std::vector<uint8_t>& slot, uint32_t size, int32_t keys) {
  slot.assign(size, 0);
  engine::PutI32(slot.data() + engine::inner::kImageFreeHeadAt, -1);
  engine::PutU32(slot.data() + engine::inner::kSlotSizeAt, size);
  engine::PutI32(slot.data() + engine::inner::kKeyCountAt, keys);
  slot[engine::inner::kNotClosedAt] = 1;  // not closed, as the application left it
}

void Field(uint8_t* at, const std::string& text, size_t width) {
  std::memset(at, ' ', width);
  std::memcpy(at, text.data(), std::min(width, text.size()));
}

// Lengths: most records short, some of a few sections, a few long.
uint32_t NoteLength(uint32_t i) {
  const uint32_t pick = (i * 2654435761u) >> 24;  // 0..255
  if (pick < 160) return pick * 2;
  if (pick < 240) return 500 + pick * 8;
  return 9600 - (pick - 240) * 300;
}

}  // namespace

void WriteOldCustomers(int count, bool distinctNumbers) {
  std::ofstream out("CUSTDB._DA", std::ios::binary | std::ios::trunc);
  std::vector<uint8_t> slot;
  constexpr uint32_t kSize = appdb::kCustomerRecordSize;
  Header(slot, kSize, appdb::kCustomerKeyCount);
  engine::PutI32(slot.data() + engine::inner::kUsedCountAt, count);
  out.write(reinterpret_cast<const char*>(slot.data()), kSize);
  uint32_t seed = 12345;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> r(kSize, 'x');
    std::memset(r.data() + appdb::kRecordStatusOffset, 0, appdb::kRecordStatusWidth);
    seed = seed * 1103515245u + 12345u;
    char number[8];
    // 7919 is prime to 1,000,000: i * 7919 mod 1,000,000 is a permutation.
    const uint32_t n = distinctNumbers
                           ? static_cast<uint32_t>(static_cast<uint64_t>(i) * 7919u % 1000000u)
                           : (seed >> 8) % 1000000u;
    std::snprintf(number, sizeof number, "%06u", n);
    Field(&r[appdb::kCustomerNumberOffset], number, appdb::kCustomerNumberWidth);
    Field(&r[appdb::kCustomerKey2Offset], "K2" + std::to_string(seed % 5000),
          appdb::kCustomerKey2Width);
    Field(&r[appdb::kCustomerKey3Offset], "K3" + std::to_string(seed % 70),
          appdb::kCustomerKey3Width);
    Field(&r[appdb::kCustomerKey4Offset], " customer name " + std::to_string(i),
          appdb::kCustomerKey4Width);
    out.write(reinterpret_cast<const char*>(r.data()), kSize);
  }
}

int64_t WriteOldActivities(int count) {
  std::ofstream out("ACTDB._DA", std::ios::binary | std::ios::trunc);
  std::vector<uint8_t> slot;
  constexpr uint32_t kSection = appdb::kActivitySectionLength;
  Header(slot, kSection, appdb::kActivityKeyCount);
  int64_t slots = 0;
  out.write(reinterpret_cast<const char*>(slot.data()), kSection);
  for (int i = 0; i < count; ++i) {
    const uint32_t n = NoteLength(static_cast<uint32_t>(i));
    std::vector<uint8_t> r(appdb::kActivityNoteOffset + n, 'n');
    std::memset(r.data() + appdb::kRecordStatusOffset, 0, appdb::kRecordStatusWidth);
    char key[20];
    std::snprintf(key, sizeof key, "%06d%02d%02d%02d%04d", i % 100000, 90 + i % 10,
                  1 + i % 12, 1 + i % 28, i % 10000);
    Field(&r[appdb::kActivityKeyOffset], key, appdb::kActivityKeyWidth);
    Field(&r[appdb::kActivityTextOffset], "activity text " + std::to_string(i),
          appdb::kActivityTextWidth);
    engine::PutU16(&r[appdb::kActivityNoteLengthOffset], static_cast<uint16_t>(n));
    // Head, then continuations in the following slots.
    size_t at = 0;
    int64_t number = slots + 1;
    bool first = true;
    while (first || at < r.size()) {
      std::vector<uint8_t> s(kSection, 0);
      const size_t room = first ? varrec::HeadRoom(kSection) : varrec::ContinuationRoom(kSection);
      const size_t take = std::min(room, r.size() - at);
      std::memcpy(&s[first ? varrec::kHeadDataOffset : varrec::kContinuationDataOffset], &r[at],
                  take);
      if (!first) s[0] = varrec::kContinuationMarker;
      at += take;
      engine::PutU16(&s[varrec::CountOffset(kSection)], static_cast<uint16_t>(take));
      engine::PutI32(&s[varrec::NextOffset(kSection)],
                     at < r.size() ? static_cast<int32_t>(number + 1) : 0);
      out.write(reinterpret_cast<const char*>(s.data()), kSection);
      ++number;
      first = false;
    }
    slots = number - 1;
  }
  out.seekp(engine::inner::kUsedCountAt);
  uint8_t used[4];
  engine::PutI32(used, static_cast<int32_t>(slots));
  out.write(reinterpret_cast<const char*>(used), 4);
  return slots;
}

}  // namespace bench
