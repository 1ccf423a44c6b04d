// The old data files of the benchmarks (old_data_files.h).
#include "bench/old_data_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "appdb/records.h"
#include "appdb/schema.h"
#include "bench/store_files.h"
#include "engine/le.h"
#include "sampledb/data_file_writer.h"

namespace bench {

namespace {

// A benchmark cannot go on without its files.
void Check(bool ok, const std::string& error) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", error.c_str());
  std::exit(1);
}

// Pads with spaces and cuts at width, with no terminating zero: "AB" in a width of 4 becomes "AB"
// and two spaces. The caller must own width bytes at that place, since the memset writes them all
// whatever the text's length.
void Field(uint8_t* at, const std::string& text, size_t width) {
  std::memset(at, ' ', width);
  std::memcpy(at, text.data(), std::min(width, text.size()));
}

// Lengths: most records short, some of a few sections, a few long.
uint32_t NoteLength(uint32_t i) {
  // The unsigned product wraps and its top byte is kept, so neighbouring i get scattered but
  // repeatable lengths: i = 1 gives pick 158 and length 316, i = 3 gives pick 218 and length 2244.
  const uint32_t pick = (i * 2654435761u) >> 24;  // 0..255
  if (pick < 160) return pick * 2;
  if (pick < 240) return 500 + pick * 8;
  // Picks 240 to 255 give 9600 down to 5100, so no length exceeds the 16 bits it is stored in.
  return 9600 - (pick - 240) * 300;
}

}  // namespace

void WriteOldCustomers(int count, bool distinctNumbers) {
  constexpr uint32_t kSize = appdb::kCustomerRecordSize;
  sampledb::DataFileWriter out(bench::CustomerData(), kSize);
  std::string error;
  Check(out.Create(&error), error);
  uint32_t seed = 12345;
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    uint8_t* r = out.Slot(&error, &ok);
    Check(ok, error);
    // The fill comes first: the status bytes and the fields are then written over it, and what no
    // field covers stays 'x'.
    std::memset(r, 'x', kSize);
    std::memset(r + appdb::kRecordStatusOffset, 0, appdb::kRecordStatusWidth);
    // Stepped for every record even with distinct numbers, because keys 2 and 3 are drawn from it
    // too; the fixed start makes each run write the same values.
    seed = seed * 1103515245u + 12345u;
    char number[8];
    // 7919 is prime to 1,000,000: i * 7919 mod 1,000,000 is a permutation.
    const uint32_t n = distinctNumbers
                           ? static_cast<uint32_t>(static_cast<uint64_t>(i) * 7919u % 1000000u)
                           : (seed >> 8) % 1000000u;
    std::snprintf(number, sizeof number, "%06u", n);
    if (distinctNumbers && count > 1000000) {
      // More customers than six digits number: six letters and digits, a
      // permutation of 36^6 (1,000,003 is prime to it).
      uint64_t v = (static_cast<uint64_t>(i) * 1000003u + 7777u) % (36ull * 36 * 36 * 36 * 36 * 36);
      // Base 36, last digit first, over the six digits just printed, whose terminating zero stays:
      // i = 0 gives v = 7777 and "000601".
      for (int d = 5; d >= 0; --d, v /= 36) number[d] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 36];
    }
    Field(&r[appdb::kCustomerNumberOffset], number, appdb::kCustomerNumberWidth);
    Field(&r[appdb::kCustomerKey2Offset], "K2" + std::to_string(seed % 5000),
          appdb::kCustomerKey2Width);
    Field(&r[appdb::kCustomerKey3Offset], "K3" + std::to_string(seed % 70),
          appdb::kCustomerKey3Width);
    Field(&r[appdb::kCustomerKey4Offset], " customer name " + std::to_string(i),
          appdb::kCustomerKey4Width);
  }
  Check(out.Finish(-1, 0, appdb::kCustomerKeyCount, &error), error);
}

int64_t WriteOldActivities(int count) {
  sampledb::DataFileWriter out(bench::ActivityData(), appdb::kActivitySectionLength);
  std::string error;
  Check(out.Create(&error), error);
  for (int i = 0; i < count; ++i) {
    const uint32_t n = NoteLength(static_cast<uint32_t>(i));
    // The record is the head plus n bytes of note; the fill already is the note's text, so only
    // head fields are written below.
    std::vector<uint8_t> r(appdb::kActivityNoteOffset + n, 'n');
    std::memset(r.data() + appdb::kRecordStatusOffset, 0, appdb::kRecordStatusWidth);
    char key[20];
    // Sixteen characters and the zero fit in key: i = 12345 gives "0123459510262345".
    std::snprintf(key, sizeof key, "%06d%02d%02d%02d%04d", i % 100000, 90 + i % 10,
                  1 + i % 12, 1 + i % 28, i % 10000);
    Field(&r[appdb::kActivityKeyOffset], key, appdb::kActivityKeyWidth);
    Field(&r[appdb::kActivityTextOffset], "activity text " + std::to_string(i),
          appdb::kActivityTextWidth);
    engine::PutU16(&r[appdb::kActivityNoteLengthOffset], static_cast<uint16_t>(n));
    Check(sampledb::PutChain(out, r.data(), static_cast<uint32_t>(r.size()), &error), error);
  }
  Check(out.Finish(-1, 0, appdb::kActivityKeyCount, &error), error);
  return out.slots();
}

}  // namespace bench
