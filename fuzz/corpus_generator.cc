// The generator of the seed corpus: corpus_generator <directory> writes the
// seed inputs of every fuzz target into <directory>/<target>/, one file per
// case, named after what the case changes. Every image is written by hand
// from the file formats below (never by the engine), starting from a sound
// store and changing one thing: each header field at its limits, item
// counts at 62 and 63, links to the page or section itself, back, past the
// end, past 4 GiB and negative. Inputs are packed as fuzz_input.h says.
//
// Data file: slots of record length S; slot 0 holds the header:
//   0 FreeHead(4)  4 FreeCount(4)  8 UsedCount(4)  12 record length(4)
//   16 key count(4, only byte 16 read)  20 NotClosed(1)  zeros to S.
// Index file: rows of the sum of the keys' page sizes (62 * L + 564); in
//   row 0 each key's area starts with its header:
//   0 FreeHead(4)  4 FreeCount(4)  8 UsedCount(4)  12 page size(4)
//   16 RootPage(4)  20 duplicates(1)  21 reserved(1)  22 EntryCount(4).
//   Page p of key k is key k's area in row p: item count(2), leftmost
//   child(4), then per item RecRef(4), child(4), key(L + 1, zero-ended).
//   A free page holds the next free page (or -1) in its first 4 bytes.
// Journal file: a marker byte, then records: header image (tag 1000(2),
//   descriptor(2), the 26 header bytes, link(4)); page image (item count
//   n(2) = the tag, key(2), high half of the leftmost child(2), n packed
//   items, page number(4), leftmost child(4)); end record (tag 2000).
// Chained sections (slot of S bytes): head = data(S - 6), count(2),
//   next(4); continuation = marker 1, data(S - 7), count(2), next(4).
//   A live head starts with four zero bytes.
// Message file: two title lines, then lines "NNN text", CR LF ends.
// The check program's seeds are both databases, CUSTDB (297-byte records,
// keys of 6, 10, 10 and 32 characters) and ACTDB (512-byte sections, keys
// of 16 and 32), with damage in one of them.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/index_page.h"
#include "engine/journal.h"
#include "engine/store_format.h"
#include "fuzz/fuzz_input.h"
#include "varrec/section_layout.h"

namespace {

using fuzz::Bytes;
namespace fs = std::filesystem;

constexpr int32_t kMinInt = INT32_MIN;
constexpr int32_t kMaxInt = INT32_MAX;
// The 64-bit type is needed, as 1 << 32 does not fit in 32 bits; the case values are divided down
// from it before they are narrowed.
constexpr uint64_t k4GiB = uint64_t{1} << 32;

void Put16(Bytes& b, size_t at, uint32_t v) {
  // Growing the buffer on demand lets the same function patch a field inside an image or, with at
  // equal to the size, append one. Bytes go out low byte first whatever the machine's own order.
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> 8 * i);
}

void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- Record stores -------------------------------------------------------

struct Item {
  int32_t ref = 0;
  int32_t child = 0;
  std::string key;
};

// A page is normally built from its items. The two last fields override that: countOverride makes
// the stored count disagree with the items, which are still all written, and raw replaces the
// whole image, count and child included.
struct Page {
  int32_t leftChild = 0;
  std::vector<Item> items;
  int32_t countOverride = -1;  // an item count other than items.size()
  Bytes raw;                   // when set, the page's bytes as they are
};

// The defaults describe an empty tree: no free page, no used page, root 0, no entries. A case that
// gives the key pages must also set usedCount, rootPage and entryCount, as nothing derives them
// from the map.
struct Key {
  int length = 10;
  uint8_t duplicates = 0;
  int32_t freeHead = -1;
  int32_t freeCount = 0;
  int32_t usedCount = 0;
  // This changes the size stated in the header and nothing else. Rows and pages are laid out by
  // PageSize(), so a false size damages one field and leaves every page where it was.
  uint32_t pageSize = 0;  // 0: 62 * length + 564
  int32_t rootPage = 0;
  int32_t entryCount = 0;
  std::map<int32_t, Page> pages;

  uint32_t PageSize() const { return engine::PageSizeFor(length); }
};

struct Store {
  uint32_t recordLength = 32;
  int32_t freeHead = -1;
  int32_t freeCount = 0;
  int32_t usedCount = 0;
  uint32_t keyCountField = 0;  // 0: keys.size()
  // Needed because 0 is itself a case: without the flag, a wanted key count of 0 could not be told
  // from a field left unset.
  bool keyCountSet = false;
  uint8_t notClosed = 0;
  std::vector<Bytes> records;  // slots 1.., each cut or padded to the length
  std::vector<Key> keys;

  // A record length too long for a seed keeps only the header.
  static constexpr uint32_t kLongestSeedSlot = 65536;

  Bytes Data() const {
    // Lengths above the limit, such as 0x7FFFFFFF, would make the slots huge, so for these the
    // image ends after the header and the records are not written.
    const bool whole = recordLength <= kLongestSeedSlot;
    constexpr uint32_t kHeader = engine::kDataHeaderSize;
    Bytes b(whole && recordLength > kHeader ? recordLength : kHeader, 0);
    Put32(b, engine::kImageFreeHeadAt, static_cast<uint32_t>(freeHead));
    Put32(b, engine::kImageFreeCountAt, static_cast<uint32_t>(freeCount));
    Put32(b, engine::kUsedCountAt, static_cast<uint32_t>(usedCount));
    Put32(b, engine::kSlotSizeAt, recordLength);
    Put32(b, engine::kKeyCountAt, keyCountSet ? keyCountField : static_cast<uint32_t>(keys.size()));
    b[engine::kNotClosedAt] = notClosed;
    if (!whole) return b;
    for (const Bytes& r : records) {
      Bytes slot = r;
      // Each slot gets exactly recordLength bytes whatever its case supplied, so the slots after
      // it keep their offsets: slot n starts at n * recordLength.
      slot.resize(recordLength, 0);
      Append(b, slot);
    }
    return b;
  }

  uint32_t RowSize() const {
    uint32_t row = 0;
    // One row holds a page of every key side by side. In the base store that is 1184 + 812 = 1996
    // bytes.
    for (const Key& k : keys) row += k.PageSize();
    return row;
  }

  Bytes Index() const {
    if (keys.empty()) return {};
    int32_t rows = 0;
    for (const Key& k : keys) {
      // The file reaches up to the highest page number present in the map, not up to usedCount, so
      // a case can claim more pages than the file has.
      for (const auto& [number, page] : k.pages) rows = std::max(rows, number);
    }
    const uint32_t row = RowSize();
    // One row more than the highest page, for the headers in row 0. The base store has pages up to
    // 3 and so 4 rows, 7984 bytes. Zero filling also pads every page that is shorter than its
    // area.
    Bytes b(static_cast<size_t>(row) * (rows + 1), 0);
    uint32_t base = 0;
    for (const Key& k : keys) {
      Put32(b, base + engine::kImageFreeHeadAt, static_cast<uint32_t>(k.freeHead));
      Put32(b, base + engine::kImageFreeCountAt, static_cast<uint32_t>(k.freeCount));
      Put32(b, base + engine::kUsedCountAt, static_cast<uint32_t>(k.usedCount));
      Put32(b, base + engine::kSlotSizeAt, k.pageSize != 0 ? k.pageSize : k.PageSize());
      Put32(b, base + engine::kRootPageAt, static_cast<uint32_t>(k.rootPage));
      b[base + engine::kDuplicatesAt] = k.duplicates;
      Put32(b, base + engine::kEntryCountAt, static_cast<uint32_t>(k.entryCount));
      for (const auto& [number, page] : k.pages) {
        // Row 0 belongs to the headers, so a page numbered below 1 is left out and cannot
        // overwrite them.
        if (number < 1) continue;
        // Page 1 of the base store's second key lies at 1 * 1996 + 1184 = 3180: its row, then the
        // area of the first key.
        const size_t at = static_cast<size_t>(number) * row + base;
        const Bytes image = PageBytes(page, k.length);
        // The image is cut at the key's own area, so an overfull page cannot run into the next
        // key's. With key length 10, 63 items need 6 + 63 * 19 = 1203 bytes, and the last 19, the
        // whole 63rd item, are dropped.
        std::copy(image.begin(), image.begin() + std::min<size_t>(image.size(), k.PageSize()),
                  b.begin() + at);
      }
      base += k.PageSize();
    }
    return b;
  }

  static Bytes PageBytes(const Page& page, int length) {
    if (!page.raw.empty()) return page.raw;
    Bytes b;
    Put16(b, engine::kItemCountAt,
          page.countOverride >= 0 ? static_cast<uint32_t>(page.countOverride)
                                  : static_cast<uint32_t>(page.items.size()));
    Put32(b, engine::kLeftChildAt, static_cast<uint32_t>(page.leftChild));
    for (const Item& item : page.items) {
      Bytes packed(engine::PackedItemSize(length), 0);
      Put32(packed, engine::kItemRefAt, static_cast<uint32_t>(item.ref));
      Put32(packed, engine::kItemChildAt, static_cast<uint32_t>(item.child));
      // Up to length + 1 bytes are taken. A key of at most length characters keeps the zero byte
      // already in place, while a case with one character more overwrites it and leaves the key
      // without an end.
      for (size_t i = 0; i < item.key.size() && i < static_cast<size_t>(length) + 1; ++i) {
        packed[engine::kItemKeyAt + i] = static_cast<uint8_t>(item.key[i]);
      }
      Append(b, packed);
    }
    return b;
  }
};

std::string KeyOf(int n, int length) {
  char text[16];
  // The zero padding makes text order equal number order, which Leaf needs for sorted pages. Short
  // keys lose the digits: at length 4 every number below 100 gives K000, so such a key needs its
  // own texts when they must differ.
  std::snprintf(text, sizeof text, "K%05d", n);
  return std::string(text).substr(0, length);
}

// A leaf of keys first..last (record numbers the same).
Page Leaf(int first, int last, int length) {
  Page p;
  for (int n = first; n <= last; ++n) p.items.push_back(Item{n, 0, KeyOf(n, length)});
  return p;
}

// The sound base store: record length 32, 63 live records; key 1 (length
// 10, unique) a two-level tree: root page 3 with entry 32 between leaves
// 1 (entries 1..31) and 2 (entries 33..63); key 2 (length 4, duplicates)
// one root leaf, page 1, of 62 entries: a full page.
Store BaseStore() {
  Store s;
  s.usedCount = 63;
  for (int n = 1; n <= 63; ++n) {
    // The four zero bytes are the record's status field, which marks it as live; a case that frees
    // a slot overwrites them with a link.
    Bytes r(4, 0);
    Append(r, Text("record " + std::to_string(n)));
    s.records.push_back(r);
  }
  Key k1;
  k1.length = 10;
  k1.usedCount = 3;
  k1.rootPage = 3;
  k1.entryCount = 63;
  k1.pages[1] = Leaf(1, 31, 10);
  k1.pages[2] = Leaf(33, 63, 10);
  // The root's left child leads to the smaller keys, and the child of entry 32 to the larger ones.
  // All three pages together hold 31 + 1 + 31 = 63 entries, the count set above.
  Page root;
  root.leftChild = 1;
  root.items.push_back(Item{32, 2, KeyOf(32, 10)});
  k1.pages[3] = root;
  Key k2;
  k2.length = 4;
  k2.duplicates = 1;
  k2.usedCount = 1;
  k2.rootPage = 1;
  k2.entryCount = 62;
  k2.pages[1] = Leaf(1, 62, 4);
  // Seven texts, K0 to K6, spread over 62 entries make real duplicates, 8 or 9 records to a key.
  // The new texts break the order Leaf gave, so the items are sorted again, equal keys by record
  // number.
  for (Item& item : k2.pages[1].items) item.key = "K" + std::to_string(item.ref % 7);
  std::sort(k2.pages[1].items.begin(), k2.pages[1].items.end(),
            [](const Item& a, const Item& b) {
              return a.key != b.key ? a.key < b.key : a.ref < b.ref;
            });
  s.keys = {k1, k2};
  return s;
}

// The page number whose offset in the index file lies past 4 GiB.
int32_t PagePast4GiB(const Store& s) {
  // With rows of 1996 bytes the result is 2151788, whose row starts at offset 4294968848, beyond
  // 4294967296. It depends on the keys the store has at the call, so a case must work it out from
  // its own store, which needs at least one key.
  return static_cast<int32_t>(k4GiB / s.RowSize() + 1);
}

// ---- Chained records -----------------------------------------------------

Bytes Head(uint32_t s, const Bytes& data, uint32_t count, int32_t next) {
  Bytes b(s, 0);
  // Data is cut where the trailer begins, so it cannot reach the count and the link. The count is
  // stored as given and need not match the data, which is how a case states a false one.
  for (size_t i = 0; i < data.size() && i + varrec::kSectionTrailer < s; ++i) {
    b[varrec::kHeadDataOffset + i] = data[i];
  }
  Put16(b, varrec::CountOffset(s), count);
  Put32(b, varrec::NextOffset(s), static_cast<uint32_t>(next));
  return b;
}

Bytes Continuation(uint32_t s, const Bytes& data, uint32_t count, int32_t next) {
  Bytes b(s, 0);
  b[0] = varrec::kContinuationMarker;
  // The marker takes the first byte, so a continuation holds one data byte less than a head: 505
  // against 506 in a section of 512.
  for (size_t i = 0; i < data.size() && i + varrec::kContinuationDataOffset + varrec::kSectionTrailer < s; ++i) {
    b[varrec::kContinuationDataOffset + i] = data[i];
  }
  Put16(b, varrec::CountOffset(s), count);
  Put32(b, varrec::NextOffset(s), static_cast<uint32_t>(next));
  return b;
}

Bytes Freed(uint32_t s, int32_t link) {
  // The filler is not zero, so reading a freed slot as data shows up as such, and the link covers
  // the four bytes where a live head has its zero status.
  Bytes b(s, 0x5A);
  Put32(b, 0, static_cast<uint32_t>(link));
  return b;
}

// n bytes of a record: its status field 0, then a pattern.
Bytes RecordBytes(uint32_t n, uint32_t seed) {
  Bytes b(n, 0);
  // The step of 7 runs through all 26 letters before it repeats, and the seed shifts the run, so a
  // byte taken from a wrong place or a wrong record is likely to differ.
  for (uint32_t i = 4; i < n; ++i) b[i] = static_cast<uint8_t>('a' + (i * 7 + seed) % 26);
  return b;
}

// A record of length bytes stored from slot `first` on (sections in order).
std::vector<Bytes> Chain(uint32_t s, uint32_t length, int32_t first, uint32_t seed) {
  const Bytes r = RecordBytes(length, seed);
  std::vector<Bytes> slots;
  const uint32_t headCount = std::min(length, s - 6);
  uint32_t rest = length - headCount;
  // The remaining bytes divided by the room of a continuation, rounded up. For 1516 bytes in
  // sections of 512 the head takes 506, and (1010 + 504) / 505 gives 2 continuations.
  const uint32_t sections = rest == 0 ? 0 : (rest + s - 8) / (s - 7);
  slots.push_back(Head(s, Bytes(r.begin(), r.begin() + headCount), headCount,
                       sections == 0 ? 0 : first + 1));
  uint32_t at = headCount;
  for (uint32_t c = 1; c <= sections; ++c) {
    const uint32_t count = std::min(rest, s - 7);
    // Sections lie in consecutive slots, so each link is the next slot's number and the last is 0.
    // A record from slot 3 on with two continuations links 3 to 4, 4 to 5, and ends there.
    slots.push_back(Continuation(s, Bytes(r.begin() + at, r.begin() + at + count), count,
                                 c == sections ? 0 : first + 1 + static_cast<int32_t>(c)));
    at += count;
    rest -= count;
  }
  return slots;
}

// A data file of s-byte sections without keys.
Bytes ChainedFile(uint32_t s, const std::vector<Bytes>& slots, int32_t freeHead = -1,
                  int32_t freeCount = 0) {
  // A store without keys gives the right header with a key count of 0 and needs no index file.
  // usedCount follows the slots given, so a link above their number points past the end.
  Store st;
  st.recordLength = s;
  st.usedCount = static_cast<int32_t>(slots.size());
  st.freeHead = freeHead;
  st.freeCount = freeCount;
  st.records = slots;
  return st.Data();
}

// The base chained file: S = 512, a short record at 1, a freed slot at 2,
// a three-section record at 3..5, a two-section record at 6..7.
std::vector<Bytes> BaseChains(uint32_t s) {
  // Sizes follow s so that the slot numbers stay the same for every section length. The first
  // record shrinks to the head's room in small sections, and the 10 bytes left over for slot 7 fit
  // even at s = 21, where a continuation holds 14.
  std::vector<Bytes> slots = Chain(s, 100 < s - 6 ? 100 : s - 6, 1, 1);
  slots.push_back(Freed(s, -1));
  for (const Bytes& b : Chain(s, 2 * (s - 7) + (s - 6), 3, 2)) slots.push_back(b);
  for (const Bytes& b : Chain(s, (s - 6) + 10, 6, 3)) slots.push_back(b);
  return slots;
}

// ---- Output --------------------------------------------------------------

class Corpus {
 public:
  explicit Corpus(fs::path root) : root_(std::move(root)) {}
  // Must be called before Add, which writes into the directory set here. The target's old
  // directory is removed whole, so seeds of cases since renamed or dropped do not stay behind.
  void Target(const std::string& name) {
    dir_ = root_ / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void Add(const std::string& name, const Bytes& input) {
    // The name is the file name, and opening it truncates: two cases of the same name in one
    // target would leave one file but count as two.
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()),
              static_cast<std::streamsize>(input.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (dir_ / name).c_str());
      // One failed write ends the run, so a partial corpus is not reported as complete.
      std::exit(1);
    }
    ++count_;
  }
  int count() const { return count_; }

 private:
  fs::path root_;
  fs::path dir_;
  int count_ = 0;
};

// Store cases: each is the base store with one change.
std::vector<std::pair<std::string, std::function<void(Store&)>>> StoreCases() {
  std::vector<std::pair<std::string, std::function<void(Store&)>>> cases;
  // The changes are stored and run later, each on a fresh store. They must therefore capture loop
  // values by copy. Cases named data- are also applied to the customer store of the check corpus,
  // which has 20 records, so they may not rely on 63.
  auto add = [&](std::string name, std::function<void(Store&)> f) {
    cases.emplace_back(std::move(name), std::move(f));
  };
  add("base", [](Store&) {});
  add("no-keys", [](Store& s) { s.keys.clear(); });
  add("one-key-length-1", [](Store& s) {
    s.keys.resize(1);
    Key& k = s.keys[0];
    k.length = 1;
    k.pages.clear();
    k.pages[1] = Leaf(1, 9, 1);
    // Record numbers 1 to 9 give the one-character keys 1 to 9, distinct and in order; from 10 on
    // the sum would leave the digits.
    for (Item& item : k.pages[1].items) item.key = std::string(1, static_cast<char>('0' + item.ref));
    k.usedCount = 1;
    k.rootPage = 1;
    k.entryCount = 9;
  });
  add("key-length-40", [](Store& s) {
    s.keys.resize(1);
    Key& k = s.keys[0];
    k.length = 40;
    k.pages.clear();
    k.pages[1] = Leaf(1, 62, 40);
    // Six characters from KeyOf and 34 more fill the key length of 40. With 62 items the page is
    // full to the byte: 6 + 62 * 49 = 3044.
    for (Item& item : k.pages[1].items) item.key = KeyOf(item.ref, 40) + std::string(34, 'x');
    k.usedCount = 1;
    k.rootPage = 1;
    k.entryCount = 62;
  });
  add("empty-trees", [](Store& s) {
    for (Key& k : s.keys) {
      k.pages.clear();
      k.usedCount = 0;
      k.rootPage = 0;
      k.entryCount = 0;
    }
  });
  add("hundred-keys", [](Store& s) {
    // A hundred areas of 626 bytes make a header row of 62600 bytes. No key has a page, so that
    // row is the whole index file.
    s.keys.assign(100, Key{});
    for (Key& k : s.keys) k.length = 1;
  });

  // The data header.
  const int32_t used = 63;
  for (const auto& entry : std::vector<std::pair<std::string, int32_t>>{
           {"min", kMinInt}, {"minus-2", -2}, {"zero", 0}, {"one", 1}, {"used", used},
           {"past-end", used + 1}, {"max", kMaxInt}}) {
    const std::string& name = entry.first;
    const auto v = entry.second;
    add("data-free-head-" + name, [v](Store& s) {
      s.freeHead = v;
      s.freeCount = v == -1 ? 0 : 1;
      // A slot that exists gets the link -1, so the free chain is one slot long and the fault lies
      // in the head alone. The test uses the store's own count: 63 is a slot of the base store but
      // not of the customer store with 20.
      if (v >= 1 && v <= s.usedCount) s.records[v - 1] = Bytes{0xFF, 0xFF, 0xFF, 0xFF};
    });
  }
  add("data-free-chain-to-self", [](Store& s) {
    s.freeHead = 5;
    s.freeCount = 1;
    s.records[4] = Bytes{5, 0, 0, 0};
  });
  add("data-free-chain-back", [](Store& s) {
    s.freeHead = 5;
    s.freeCount = 2;
    // Records start at slot 1, so records[4] is slot 5. Here 5 links to 9 and 9 back to 5, a ring
    // that the free count of 2 does not reveal.
    s.records[4] = Bytes{9, 0, 0, 0};
    s.records[8] = Bytes{5, 0, 0, 0};
  });
  add("data-free-chain-past-end", [](Store& s) {
    s.freeHead = 5;
    s.freeCount = 1;
    s.records[4] = Bytes{64, 0, 0, 0};
  });
  add("data-free-chain-negative", [](Store& s) {
    s.freeHead = 5;
    s.freeCount = 1;
    s.records[4] = Bytes{0xFE, 0xFF, 0xFF, 0xFF};
  });
  add("data-free-chain-past-4gib", [](Store& s) {
    s.freeHead = 5;
    s.freeCount = 1;
    // With slots of 32 bytes this is slot 134217729, at offset 4294967328. Cut to 32 bits that
    // offset would be 32, the first record, so a wrapped calculation lands on a valid slot.
    Put32(s.records[4], 0, static_cast<uint32_t>(k4GiB / 32 + 1));
  });
  for (const auto& entry : std::vector<std::pair<std::string, int32_t>>{
           {"minus-1", -1}, {"used", used}, {"past-used", used + 1}, {"max", kMaxInt}}) {
    const std::string& name = entry.first;
    const auto v = entry.second;
    add("data-free-count-" + name, [v](Store& s) { s.freeCount = v; });
  }
  // The 4 GiB pair lies on either side of the limit for 32-byte slots: slot 134217727 still ends
  // at 4 GiB exactly, slot 134217728 starts there.
  for (const auto& entry : std::vector<std::pair<std::string, int32_t>>{
           {"minus-1", -1},
           {"zero", 0},
           {"beyond-file", 64},
           {"last-below-4gib", static_cast<int32_t>(k4GiB / 32 - 1)},
           {"past-4gib", static_cast<int32_t>(k4GiB / 32)},
           {"max", kMaxInt},
           {"min", kMinInt}}) {
    const std::string& name = entry.first;
    const auto v = entry.second;
    add("data-used-count-" + name, [v](Store& s) { s.usedCount = v; });
  }
  // 20, 21 and 22 lie around the header's own length, whose last field is the byte at offset 20.
  // The three large values exceed the longest seed slot, so their data files end after the header.
  for (const auto& entry : std::vector<std::pair<std::string, uint32_t>>{
           {"0", 0}, {"20", 20}, {"21", 21}, {"22", 22}, {"max", 0x7FFFFFFFu},
           {"negative", 0x80000000u}, {"all-ones", 0xFFFFFFFFu}}) {
    const std::string& name = entry.first;
    const auto v = entry.second;
    add("data-record-length-" + name, [v](Store& s) { s.recordLength = v; });
  }
  for (const auto& entry : std::vector<std::pair<std::string, uint32_t>>{
           {"0", 0}, {"1", 1}, {"3", 3}, {"100", 100}, {"101", 101}, {"255", 255},
           {"high-bytes", 0xFFFFFF02u}}) {
    const std::string& name = entry.first;
    const auto v = entry.second;
    add("data-key-count-" + name, [v](Store& s) {
      s.keyCountField = v;
      s.keyCountSet = true;
    });
  }
  add("data-not-closed", [](Store& s) { s.notClosed = 1; });
  add("data-not-closed-255", [](Store& s) { s.notClosed = 255; });
  add("data-cut-in-header", [](Store& s) {
    // Nothing follows slot 0, while UsedCount in it still says 63.
    s.records.clear();
    s.recordLength = 21;
  });
  add("data-last-slot-cut", [](Store& s) { s.records.back().resize(3); });

  // Key 1's header.
  const auto kUsed = 3;
  for (const auto& entry : std::vector<std::pair<std::string, int32_t>>{
           {"min", kMinInt}, {"minus-2", -2}, {"zero", 0}, {"tree-page", 1},
           {"used", kUsed}, {"past-end", kUsed + 1}, {"max", kMaxInt}}) {
    const std::string& name = entry.first;
    const auto v = entry.second;
    // The values are measured against key 1's three pages. Page 1 is a leaf in use, so as the free
    // head it is a page that is both in the tree and free.
    add("key-free-head-" + name, [v](Store& s) {
      s.keys[0].freeHead = v;
      s.keys[0].freeCount = 1;
    });
  }
  for (const auto& entry : std::vector<std::pair<std::string, int32_t>>{
           {"minus-1", -1}, {"used", kUsed}, {"past-used", kUsed + 1}}) {
    const std::string& name = entry.first;
    const auto v = entry.second;
    add("key-free-count-" + name, [v](Store& s) { s.keys[0].freeCount = v; });
  }
  add("key-used-count-minus-1", [](Store& s) { s.keys[0].usedCount = -1; });
  add("key-used-count-zero", [](Store& s) { s.keys[0].usedCount = 0; });
  add("key-used-count-beyond-file", [](Store& s) { s.keys[0].usedCount = 9; });
  add("key-used-count-last-below-4gib",
      [](Store& s) { s.keys[0].usedCount = PagePast4GiB(s) - 2; });
  add("key-used-count-past-4gib", [](Store& s) { s.keys[0].usedCount = PagePast4GiB(s); });
  add("key-used-count-max", [](Store& s) { s.keys[0].usedCount = kMaxInt; });
  // A size is 62 * length + 564, so 564 would be length 0, 565 and 625 fit no length, and 626,
  // 3044 and 3106 are lengths 1, 40 and 41. 0xFFFFFDCC is -564 when read as signed.
  for (const auto& entry : std::vector<std::pair<std::string, uint32_t>>{
           {"0", 0}, {"563", 563}, {"564", 564}, {"565", 565}, {"625", 625},
           {"length-1", 626}, {"length-40", 3044}, {"length-41", 3106},
           {"negative", 0xFFFFFDCCu}, {"all-ones", 0xFFFFFFFFu}}) {
    const std::string& name = entry.first;
    const auto v = entry.second;
    add("key-page-size-" + name, [v](Store& s) { s.keys[0].pageSize = v; });
  }
  for (const auto& entry : std::vector<std::pair<std::string, int32_t>>{
           {"min", kMinInt}, {"minus-1", -1}, {"zero", 0}, {"leaf", 1},
           {"used", kUsed}, {"past-end", kUsed + 1}, {"max", kMaxInt}}) {
    const std::string& name = entry.first;
    const auto v = entry.second;
    add("key-root-" + name, [v](Store& s) { s.keys[0].rootPage = v; });
  }
  add("key-root-past-4gib", [](Store& s) { s.keys[0].rootPage = PagePast4GiB(s); });
  for (const auto& entry : std::vector<std::pair<std::string, uint8_t>>{
           {"1", 1}, {"2", 2}, {"255", 255}}) {
    const std::string& name = entry.first;
    const auto v = entry.second;
    add("key-duplicates-" + name, [v](Store& s) { s.keys[0].duplicates = v; });
  }
  // Key 2 holds each of its texts several times, so clearing the flag declares a key unique whose
  // page already breaks that rule.
  add("key2-duplicates-0", [](Store& s) { s.keys[1].duplicates = 0; });
  for (const auto& entry : std::vector<std::pair<std::string, int32_t>>{
           {"min", kMinInt}, {"minus-1", -1}, {"zero", 0}, {"one-less", 62},
           {"one-more", 64}, {"max", kMaxInt}}) {
    const std::string& name = entry.first;
    const auto v = entry.second;
    add("key-entry-count-" + name, [v](Store& s) { s.keys[0].entryCount = v; });
  }
  // Without keys the index file has no bytes at all, so the header's key count has to be forced to
  // 2 for the two files to disagree.
  add("index-empty-file", [](Store& s) { s.keys.clear(); s.keyCountField = 2; s.keyCountSet = true; });
  add("index-cut-in-header", [](Store& s) {
    // Only the first 10 bytes of row 0 survive (written below as raw).
    s.keys[0].pageSize = 626;
  });

  // Index pages: item counts, children and keys.
  for (const auto& entry : std::vector<std::pair<std::string, int32_t>>{
           {"0", 0}, {"1", 1}, {"30", 30}, {"32", 32}, {"62", 62}, {"63", 63},
           {"255", 255}, {"65535", 65535}}) {
    const std::string& name = entry.first;
    const auto v = entry.second;
    // Page 1 has 31 items, so 30 hides the last one and 32 adds one read from the zero bytes
    // behind it. The root page has a single item, so most of these counts there reach far into
    // zeros.
    add("leaf-item-count-" + name, [v](Store& s) { s.keys[0].pages[1].countOverride = v; });
    add("root-item-count-" + name, [v](Store& s) { s.keys[0].pages[3].countOverride = v; });
  }
  add("leaf-62-items", [](Store& s) {
    Key& k = s.keys[0];
    k.pages[1] = Leaf(1, 31, 10);
    k.pages[2] = Leaf(33, 63, 10);
    Page& full = k.pages[2];
    // The 31 entries of the leaf grow to 62, a full page; with the other leaf and the root entry
    // that makes 31 + 1 + 62 = 94, so the entry count still agrees with the tree.
    for (int n = 64; n <= 94; ++n) full.items.push_back(Item{n, 0, KeyOf(n, 10)});
    k.entryCount = 94;
  });
  add("leaf-63-items", [](Store& s) {
    Key& k = s.keys[0];
    Page& over = k.pages[2];
    // One item more than a page can hold. The stored count says 63, but the 63rd item is cut off
    // by Index at the end of the key's area.
    for (int n = 64; n <= 95; ++n) over.items.push_back(Item{n, 0, KeyOf(n, 10)});
    k.entryCount = 95;
  });
  // The values are functions since the page past 4 GiB depends on the row size of the store being
  // changed; the others ignore their argument.
  for (const auto& entry : std::vector<std::pair<std::string, std::function<int32_t(const Store&)>>>{
           {"self", [](const Store&) { return 3; }},
           {"past-end", [](const Store&) { return 4; }},
           {"past-4gib", [](const Store& s) { return PagePast4GiB(s); }},
           {"minus-1", [](const Store&) { return -1; }},
           {"min", [](const Store&) { return kMinInt; }},
           {"zero", [](const Store&) { return 0; }},
           {"same-leaf-twice", [](const Store&) { return 1; }}}) {
    const std::string& name = entry.first;
    const auto v = entry.second;
    add("root-left-child-" + name, [v](Store& s) { s.keys[0].pages[3].leftChild = v(s); });
    add("root-item-child-" + name, [v](Store& s) { s.keys[0].pages[3].items[0].child = v(s); });
  }
  add("leaf-child-back-to-root", [](Store& s) { s.keys[0].pages[1].items[5].child = 3; });
  add("leaf-left-child-to-self", [](Store& s) { s.keys[0].pages[1].leftChild = 1; });
  add("leaf-left-child-past-4gib", [](Store& s) { s.keys[0].pages[1].leftChild = PagePast4GiB(s); });
  add("leaf-left-child-negative", [](Store& s) { s.keys[0].pages[1].leftChild = -7; });
  add("cycle-through-all-pages", [](Store& s) {
    Key& k = s.keys[0];
    Page p = Leaf(1, 62, 10);
    // All 62 items and the left child lead back to page 1, so a walk that follows children without
    // a limit on depth never gets to an end.
    for (Item& item : p.items) item.child = 1;
    p.leftChild = 1;
    k.pages[1] = p;
    k.rootPage = 1;
  });
  add("shared-subtrees-eight-levels", [](Store& s) {
    // Every child of page p is page p + 1: 63^7 paths through 8 pages.
    Key& k = s.keys[0];
    k.pages.clear();
    for (int32_t p = 1; p <= 8; ++p) {
      Page page = Leaf(1, 62, 10);
      if (p < 8) {
        // The sharing makes the walk grow by a factor of 63 a level while the file stays at 9
        // rows, under 18 KB. Page 8 is a leaf, so there is no cycle for a depth check to find.
        page.leftChild = p + 1;
        for (Item& item : page.items) item.child = p + 1;
      }
      k.pages[p] = page;
    }
    k.usedCount = 8;
    k.rootPage = 1;
  });
  add("key-without-zero-byte", [](Store& s) {
    s.keys[0].pages[1].items[0].key = std::string(11, 'A');
  });
  add("keys-out-of-order", [](Store& s) {
    // Only the texts change places; the record numbers stay, so the page has two keys in the wrong
    // order and both name the other's record.
    std::swap(s.keys[0].pages[1].items[3].key, s.keys[0].pages[1].items[4].key);
  });
  // 1184 bytes are the whole page for key length 10. Every field reads as all ones: 65535 items,
  // and -1 for each child and record number.
  add("page-all-ones", [](Store& s) { s.keys[0].pages[1].raw = Bytes(1184, 0xFF); });

  // Key 1's free page chain: page 4 free, linking on.
  for (const auto& entry : std::vector<std::pair<std::string, std::function<int32_t(const Store&)>>>{
           {"end", [](const Store&) { return -1; }},
           {"self", [](const Store&) { return 4; }},
           {"back", [](const Store&) { return 3; }},
           {"past-end", [](const Store&) { return 5; }},
           {"past-4gib", [](const Store& s) { return PagePast4GiB(s); }},
           {"negative", [](const Store&) { return -5; }},
           {"zero", [](const Store&) { return 0; }}}) {
    const std::string& name = entry.first;
    const auto v = entry.second;
    add("free-page-link-" + name, [v](Store& s) {
      Key& k = s.keys[0];
      // Page 4 is added behind the three tree pages, so usedCount must grow with it or the free
      // page itself would lie past the end. Then 3 is the root page and 5 the first number beyond
      // the file.
      k.usedCount = 4;
      k.freeHead = 4;
      k.freeCount = 1;
      Page free;
      free.raw = Bytes(4, 0);
      Put32(free.raw, 0, static_cast<uint32_t>(v(s)));
      k.pages[4] = free;
    });
  }
  return cases;
}

void WriteStoreCorpus(Corpus& corpus) {
  corpus.Target("store_fuzzer");
  for (const auto& [name, change] : StoreCases()) {
    // A fresh store for each case, so that changes do not add up. PagePast4GiB and similar values
    // are worked out while change runs, before the images are made.
    Store s = BaseStore();
    change(s);
    Bytes index = s.Index();
    // The cut is made here by the case's name, because a change sees the store and not the
    // finished file. Ten bytes keep FreeHead, FreeCount and half of UsedCount. Renaming the case
    // would lose the cut.
    if (name == "index-cut-in-header") index.resize(10);
    corpus.Add(name, fuzz::JoinInput(0, {s.Data(), index}));
  }
  // The options on the sound store: read-only, changes, both.
  const Store base = BaseStore();
  corpus.Add("option-read-only", fuzz::JoinInput(0x01, {base.Data(), base.Index()}));
  corpus.Add("option-change", fuzz::JoinInput(0x02, {base.Data(), base.Index()}));
  corpus.Add("option-ems-pool", fuzz::JoinInput(0x08, {base.Data(), base.Index()}));
  // Options are bits and combine: 0x0A is the change bit 0x02 with the pool bit 0x08.
  corpus.Add("option-ems-pool-change", fuzz::JoinInput(0x0A, {base.Data(), base.Index()}));
  corpus.Add("option-change-full-leaf-split", [&] {
    Store s = BaseStore();
    s.keys[0].pages[2] = Leaf(33, 63, 10);
    // Page 2 gets 62 items, the most a page takes, so an insert that belongs there finds no room.
    for (int n = 64; n <= 94; ++n) s.keys[0].pages[2].items.push_back(Item{n, 0, KeyOf(n, 10)});
    s.keys[0].entryCount = 94;
    return fuzz::JoinInput(0x02, {s.Data(), s.Index()});
  }());
  corpus.Add("empty", {});
}

// ---- Journals ------------------------------------------------------------

Bytes HeaderImageRecord(uint16_t descriptor, const Bytes& header26, int32_t link) {
  Bytes b;
  Put16(b, 0, engine::kHeaderImageTag);
  Put16(b, 2, descriptor);
  Bytes h = header26;
  // A fixed size puts the link at offset 30 of the record, whichever of the two header images is
  // passed in. The descriptor before it is 0 for the data file's header and k for key k's.
  h.resize(engine::kHeaderImageSize, 0);
  Append(b, h);
  Put32(b, b.size(), static_cast<uint32_t>(link));
  return b;
}

Bytes DataHeader26(int32_t freeHead, int32_t freeCount, int32_t used, uint32_t length,
                   uint32_t keys) {
  Bytes b(engine::kHeaderImageSize, 0);
  Put32(b, engine::kImageFreeHeadAt, static_cast<uint32_t>(freeHead));
  Put32(b, engine::kImageFreeCountAt, static_cast<uint32_t>(freeCount));
  Put32(b, engine::kUsedCountAt, static_cast<uint32_t>(used));
  Put32(b, engine::kSlotSizeAt, length);
  Put32(b, engine::kKeyCountAt, keys);
  return b;
}

Bytes KeyHeader26(int32_t freeHead, int32_t freeCount, int32_t used, uint32_t pageSize,
                  int32_t root, uint8_t duplicates, int32_t entries) {
  Bytes b(engine::kKeyHeaderSize, 0);
  Put32(b, engine::kImageFreeHeadAt, static_cast<uint32_t>(freeHead));
  Put32(b, engine::kImageFreeCountAt, static_cast<uint32_t>(freeCount));
  Put32(b, engine::kUsedCountAt, static_cast<uint32_t>(used));
  Put32(b, engine::kSlotSizeAt, pageSize);
  Put32(b, engine::kRootPageAt, static_cast<uint32_t>(root));
  b[engine::kDuplicatesAt] = duplicates;
  Put32(b, engine::kEntryCountAt, static_cast<uint32_t>(entries));
  return b;
}

// A page image record of key `key` (length L) with the items of page.
Bytes PageImageRecord(uint16_t key, int length, const Page& page, int32_t number,
                      int32_t tagOverride = -1) {
  // The items are taken from the page's disk image, so both formats share one packing. The page
  // must be built from items: with raw set, the image might be shorter than the part copied below.
  const Bytes disk = Store::PageBytes(page, length);
  const size_t n = page.items.size();
  Bytes b;
  // The item count doubles as the record's tag. An override replaces the tag but not the items, so
  // a reader that trusts it looks for the end of the record in the wrong place.
  Put16(b, 0, tagOverride >= 0 ? static_cast<uint32_t>(tagOverride) : static_cast<uint32_t>(n));
  Put16(b, engine::kPageImageKeyAt, key);
  Put16(b, engine::kPageImageHighChildAt, static_cast<uint32_t>(page.leftChild) >> 16);
  // The disk header of count and leftmost child is skipped, as the record keeps both elsewhere.
  // For a leaf of 31 items this copies 31 * 19 = 589 bytes, and the whole record takes 6 + 589 + 8
  // = 603.
  b.insert(b.end(), disk.begin() + engine::kPageHeader,
           disk.begin() + engine::kPageHeader + n * engine::PackedItemSize(length));
  Put32(b, b.size(), static_cast<uint32_t>(number));
  Put32(b, b.size(), static_cast<uint32_t>(page.leftChild));
  return b;
}

Bytes Journal(const std::vector<Bytes>& records) {
  // Every journal starts with this marker byte, so the first record begins at offset 1; an empty
  // list gives a file of one byte, not an empty one.
  Bytes b{0};
  for (const Bytes& r : records) Append(b, r);
  return b;
}

void WriteJournalCorpus(Corpus& corpus) {
  corpus.Target("journal_fuzzer");
  const Store s = BaseStore();
  const Bytes data = s.Data();
  const Bytes index = s.Index();
  auto add = [&](const std::string& name, const Bytes& journal, uint8_t options = 0) {
    corpus.Add(name, fuzz::JoinInput(options, {data, index, journal}));
  };
  // Both headers, and the leaf below, repeat what the base store already holds. Applied unchanged
  // they restore the same bytes, so a case built from them differs in the one value it alters.
  const Bytes dataHeader = DataHeader26(-1, 0, 63, 32, 2);
  const Bytes key1Header = KeyHeader26(-1, 0, 3, 1184, 3, 0, 63);
  const Page leaf = BaseStore().keys[0].pages[1];

  add("clean-marker-only", Journal({}));
  add("empty-file", {});
  {
    Bytes end = Journal({});
    // Offset 1 is the first byte after the marker, so the buffer grows to 3 bytes: the marker and
    // the tag 2000, with no records between them.
    Put16(end, 1, engine::kEndTag);
    add("clean-end-record", end);               // size B + 3 with B = 1
    add("clean-end-record-journal-mode", end, 0x04);
  }
  add("read-only-unfinished", Journal({HeaderImageRecord(0, dataHeader, -2)}), 0x01);
  add("header-data", Journal({HeaderImageRecord(0, dataHeader, -2)}));
  add("header-data-journal-mode", Journal({HeaderImageRecord(0, dataHeader, -2)}), 0x04);
  add("page-and-header-ems-pool", Journal({HeaderImageRecord(1, key1Header, -2),
                                           PageImageRecord(1, 10, leaf, 1)}), 0x08);
  add("journal-mode-change-ems-pool", Journal({}), 0x0E);
  add("header-key-1", Journal({HeaderImageRecord(1, key1Header, -2)}));
  // The values are those of the second key: page size 62 * 4 + 564 = 812, root page 1, duplicates
  // allowed, 62 entries.
  add("header-key-2", Journal({HeaderImageRecord(2, KeyHeader26(-1, 0, 1, 812, 1, 1, 62), -2)}));
  for (const auto& entry : std::vector<std::pair<std::string, uint16_t>>{
           {"3", 3}, {"100", 100}, {"101", 101}, {"65535", 65535}}) {
    const std::string& name = entry.first;
    const auto d = entry.second;
    // The store has two keys, so 3 is the first descriptor that names none of them.
    add("header-descriptor-" + name, Journal({HeaderImageRecord(d, key1Header, -2)}));
  }
  // A link to restore into the slot that the image's FreeHead names.
  for (const auto& entry : std::vector<std::pair<std::string, int32_t>>{
           {"slot-1", 1}, {"last-slot", 63}, {"past-end", 64}, {"zero", 0},
           {"minus-1", -1}, {"min", kMinInt}, {"max", kMaxInt},
           {"past-4gib", static_cast<int32_t>(k4GiB / 32 + 1)}}) {
    const std::string& name = entry.first;
    const auto head = entry.second;
    // The link stays the same and FreeHead moves, since it decides where the link is written. The
    // named values fit the 63 data slots; for key 1, with three pages, 63 is already past the end.
    add("header-link-free-head-" + name,
        Journal({HeaderImageRecord(0, DataHeader26(head, 1, 63, 32, 2), 7)}));
    add("header-key-link-free-head-" + name,
        Journal({HeaderImageRecord(1, KeyHeader26(head, 1, 3, 1184, 3, 0, 63), 2)}));
  }
  add("header-image-record-length-0",
      Journal({HeaderImageRecord(0, DataHeader26(-1, 0, 63, 0, 2), -2)}));
  add("header-image-key-count-255",
      Journal({HeaderImageRecord(0, DataHeader26(-1, 0, 63, 32, 255), -2)}));
  add("header-image-used-negative",
      Journal({HeaderImageRecord(1, KeyHeader26(-1, 0, -1, 1184, 3, 0, 63), -2)}));
  add("header-image-page-size-41",
      Journal({HeaderImageRecord(1, KeyHeader26(-1, 0, 3, 3106, 3, 0, 63), -2)}));
  add("header-cut-short", [&] {
    Bytes j = Journal({HeaderImageRecord(0, dataHeader, -2)});
    // From 35 bytes 30 are left: the link is gone and the header image lacks its last byte.
    j.resize(j.size() - 5);
    return j;
  }());

  add("page-leaf", Journal({PageImageRecord(1, 10, leaf, 1)}));
  add("page-and-header", Journal({HeaderImageRecord(1, key1Header, -2),
                                  PageImageRecord(1, 10, leaf, 1)}));
  add("page-key-2-62-items", Journal({PageImageRecord(2, 4, BaseStore().keys[1].pages[1], 1)}));
  for (const auto& entry : std::vector<std::pair<std::string, int32_t>>{
           {"zero", 0}, {"self-root", 3}, {"past-end", 4}, {"minus-1", -1},
           {"min", kMinInt}, {"max", kMaxInt}}) {
    const std::string& name = entry.first;
    const auto number = entry.second;
    // The image itself is sound and just its destination changes. Number 3 puts a leaf over the
    // root page, and 0 names the row that holds the headers.
    add("page-number-" + name, Journal({PageImageRecord(1, 10, leaf, number)}));
  }
  add("page-number-past-4gib", Journal({PageImageRecord(1, 10, leaf, PagePast4GiB(s))}));
  for (const auto& entry : std::vector<std::pair<std::string, uint16_t>>{
           {"0", 0}, {"3", 3}, {"65535", 65535}}) {
    const std::string& name = entry.first;
    const auto key = entry.second;
    add("page-key-" + name, Journal({PageImageRecord(key, 10, leaf, 1)}));
  }
  for (const auto& entry : std::vector<std::pair<std::string, int32_t>>{
           {"0", 0}, {"62", 62}, {"63", 63}, {"999", 999}, {"1001", 1001}, {"1999", 1999},
           {"2001", 2001}, {"65535", 65535}}) {
    const std::string& name = entry.first;
    const auto tag = entry.second;
    // 999 and 1001 lie beside the header tag 1000, 1999 and 2001 beside the end tag 2000, and 62
    // and 63 on either side of the largest item count. The record behind the tag has 31 items in
    // each case.
    add("tag-" + name, Journal({PageImageRecord(1, 10, leaf, 1, tag)}));
  }
  add("page-62-items-key-length-10", [&] {
    Page full = Leaf(1, 62, 10);
    return Journal({PageImageRecord(1, 10, full, 2)});
  }());
  add("page-cut-short", [&] {
    Bytes j = Journal({PageImageRecord(1, 10, leaf, 1)});
    // Three bytes less leave a single byte of the last field, the leftmost child, after items and
    // page number that are complete.
    j.resize(j.size() - 3);
    return j;
  }());
  add("page-left-child-to-self", [&] {
    Page p = leaf;
    p.leftChild = 1;
    return Journal({PageImageRecord(1, 10, p, 1)});
  }());
  add("records-then-end", [&] {
    Bytes end;
    Put16(end, 0, engine::kEndTag);
    return Journal({HeaderImageRecord(0, dataHeader, -2), PageImageRecord(1, 10, leaf, 1), end});
  }());
  add("end-record-then-garbage", [&] {
    Bytes end;
    Put16(end, 0, engine::kEndTag);
    // The 40 bytes after the end tag belong to no record, so they test that reading stops at the
    // tag.
    Append(end, Bytes(40, 0xEE));
    return Journal({end});
  }());
}

// ---- Chained records -----------------------------------------------------

struct ChainCase {
  std::string name;
  uint32_t s;
  std::vector<Bytes> slots;
  int most = 0;  // 0: the default
};

std::vector<ChainCase> ChainCases() {
  std::vector<ChainCase> cases;
  auto base = [](uint32_t s) { return BaseChains(s); };
  for (uint32_t s : {21u, 22u, 32u, 512u, 1024u}) {
    // In a section of 21 bytes a head holds 15 data bytes and a continuation 14. BaseChains scales
    // its records, so the slots have the same roles at every length.
    cases.push_back({"base-section-" + std::to_string(s), s, base(s)});
  }
  const uint32_t s = 512;
  auto with = [&](const std::string& name, std::function<void(std::vector<Bytes>&)> f,
                  uint32_t size = 512) {
    // Each case starts from a new copy of the base slots. Index i is slot i + 1: v[2] is the head
    // at slot 3, and v[3] and v[4] are its continuations at 4 and 5.
    std::vector<Bytes> slots = base(size);
    f(slots);
    cases.push_back({name, size, slots});
  };
  // Counts at their limits: the head's (S - 6) and a continuation's (S - 7).
  for (const auto& entry : std::vector<std::pair<std::string, uint32_t>>{
           {"0", 0}, {"1", 1}, {"3", 3}, {"4", 4}, {"room", s - 6}, {"room-plus-1", s - 5},
           {"max", 0xFFFF}}) {
    const std::string& name = entry.first;
    const auto count = entry.second;
    // 506 is the head's full room, and 507 would take in the first byte of the count itself. 3 and
    // 4 lie on either side of the 4-byte status field that a head must hold.
    with("head-count-" + name, [count](std::vector<Bytes>& v) { Put16(v[2], s - 6, count); });
  }
  with("single-head-count-0", [](std::vector<Bytes>& v) { Put16(v[0], s - 6, 0); });
  with("single-head-count-3", [](std::vector<Bytes>& v) { Put16(v[0], s - 6, 3); });
  for (const auto& entry : std::vector<std::pair<std::string, uint32_t>>{
           {"0", 0}, {"room", s - 7}, {"room-plus-1", s - 6}, {"max", 0xFFFF}}) {
    const std::string& name = entry.first;
    const auto count = entry.second;
    with("continuation-count-" + name,
         [count](std::vector<Bytes>& v) { Put16(v[3], s - 6, count); });
  }
  // Links of the head at 3 and of its first continuation at 4.
  for (const auto& entry : std::vector<std::pair<std::string, int32_t>>{
           {"self", 3}, {"back-to-head-1", 1}, {"to-freed-slot", 2}, {"to-header-slot", 0},
           {"past-end", 8}, {"far-past-end", 100000}, {"minus-1", -1}, {"min", kMinInt},
           {"max", kMaxInt}, {"past-4gib", static_cast<int32_t>(k4GiB / s + 1)},
           {"wraps-to-slot-0", static_cast<int32_t>(k4GiB / s)},
           {"wraps-to-slot-1", static_cast<int32_t>(k4GiB / s + 1)}}) {
    const std::string& name = entry.first;
    const auto link = entry.second;
    with("head-next-" + name, [link](std::vector<Bytes>& v) { Put32(v[2], s - 4, static_cast<uint32_t>(link)); });
    with("continuation-next-" + name,
         [link](std::vector<Bytes>& v) { Put32(v[3], s - 4, static_cast<uint32_t>(link)); });
  }
  // In the loop above, the link 3 means itself for the head but back to the head for the
  // continuation at 4, so the continuation's link to itself needs its own case.
  with("continuation-next-back-to-itself", [](std::vector<Bytes>& v) { Put32(v[3], s - 4, 4); });
  with("continuation-next-back-to-head", [](std::vector<Bytes>& v) { Put32(v[4], s - 4, 3); });
  with("continuation-next-back-one", [](std::vector<Bytes>& v) { Put32(v[4], s - 4, 4); });
  with("continuation-marker-0", [](std::vector<Bytes>& v) { v[3][0] = 0; });
  with("last-slot-cut", [](std::vector<Bytes>& v) { v.back().resize(100); });
  with("last-slot-cut-in-status", [](std::vector<Bytes>& v) { v.push_back(Bytes(2, 0)); });
  // A record of exactly 65520 bytes and one of 65521.
  for (uint32_t length : {65520u, 65521u}) {
    std::vector<Bytes> slots = Chain(s, 65520, 1, 9);
    // The chain is the one of 65520 bytes: after the head's 506, 128 full continuations and a last
    // one of 374. Raising that last count to 375 makes the record one byte too long without
    // another slot.
    if (length == 65521) Put16(slots.back(), s - 6, (65520 - (s - 6)) % (s - 7) + 1);
    cases.push_back({"record-" + std::to_string(length), s, slots});
  }
  // Sections longer than one DOS piece: one head of 65529 data bytes.
  cases.push_back({"section-65535-one-head", 65535, {Head(65535, RecordBytes(100, 4), 65520, 0)}});
  cases.push_back(
      {"section-65535-head-count-65521", 65535, {Head(65535, RecordBytes(100, 4), 65521, 0)}});
  // The continuation limit: most = 1 and 2 on the three-section record.
  cases.push_back({"most-1", s, base(s), 1});
  cases.push_back({"most-2", s, base(s), 2});
  cases.push_back({"most-3", s, base(s), 3});
  // A long chain that loops back after 50 sections.
  {
    std::vector<Bytes> slots = Chain(s, 60 * (s - 7), 1, 5);
    // The record fills slots 1 to 60. Its last link goes to slot 10 instead of ending the chain,
    // which closes a ring of slots 10 to 60.
    Put32(slots.back(), s - 4, 10);
    cases.push_back({"long-chain-loops-back", s, slots});
  }
  return cases;
}

void WriteChainedCorpus(Corpus& corpus) {
  corpus.Target("chained_scan_fuzzer");
  for (const ChainCase& c : ChainCases()) {
    Bytes params;
    Put16(params, 0, c.s);
    // A limit of 0 is written as it is; the scan target reads 0 as its default.
    Put16(params, 2, static_cast<uint32_t>(c.most));
    corpus.Add(c.name, fuzz::JoinInput(0, {params, ChainedFile(c.s, c.slots)}));
  }
  {
    Bytes params;
    // The second parameter is left out here, and the target takes its default for a piece that is
    // too short.
    Put16(params, 0, 512);
    corpus.Add("empty-file", fuzz::JoinInput(0, {params, {}}));
    corpus.Add("header-only", fuzz::JoinInput(0, {params, ChainedFile(512, {})}));
  }

  corpus.Target("chained_read_fuzzer");
  for (const ChainCase& c : ChainCases()) {
    if (c.most != 0) continue;  // the store read has no such limit
    corpus.Add(c.name, fuzz::JoinInput(0, {ChainedFile(c.s, c.slots), {}}));
    // Removal follows the same links as reading, so the cases that damage a link are repeated with
    // the remove option, along with the sound files.
    if (c.name.rfind("base-", 0) == 0 || c.name.find("next") != std::string::npos) {
      corpus.Add(c.name + "-remove", fuzz::JoinInput(0x02, {ChainedFile(c.s, c.slots), {}}));
    }
  }
  // Free chains through the sections.
  for (const auto& entry : std::vector<std::pair<std::string, int32_t>>{
           {"freed-slot", 2}, {"continuation", 4}, {"head", 3}}) {
    const std::string& name = entry.first;
    const auto head = entry.second;
    // With the remove option the target frees records and then inserts one, all on a free chain
    // whose head is a slot truly freed, a continuation in use or a live head.
    corpus.Add("free-head-" + name,
               fuzz::JoinInput(0x02, {ChainedFile(512, BaseChains(512), head, 1), {}}));
  }
}

// ---- Both databases for the check program --------------------------------

// A store of the check's schema: one root leaf per key over `refs`.
Store SchemaStore(uint32_t recordLength, const std::vector<std::pair<int, uint8_t>>& keys,
                  const std::vector<int32_t>& refs) {
  Store s;
  s.recordLength = recordLength;
  for (const auto& [length, duplicates] : keys) {
    Key k;
    k.length = length;
    k.duplicates = duplicates;
    // Without records the key keeps its defaults, an empty tree with root 0. Otherwise all entries
    // go into one leaf, so there may be at most 62, and they must be in ascending order, since
    // they are not sorted here.
    if (!refs.empty()) {
      Page leaf;
      for (int32_t r : refs) leaf.items.push_back(Item{r, 0, KeyOf(r, length)});
      k.pages[1] = leaf;
      k.usedCount = 1;
      k.rootPage = 1;
      k.entryCount = static_cast<int32_t>(refs.size());
    }
    s.keys.push_back(k);
  }
  return s;
}

// CUSTDB: 297-byte records, keys of 6 (unique), 10, 10 and 32 characters.
Store Customers(int records) {
  std::vector<int32_t> refs;
  for (int r = 1; r <= records; ++r) refs.push_back(r);
  Store s = SchemaStore(297, {{6, 0}, {10, 1}, {10, 1}, {32, 1}}, refs);
  s.usedCount = records;
  // The record number serves as the seed, so neighbouring records differ, and each starts with the
  // zero status of a live record.
  for (int r = 1; r <= records; ++r) s.records.push_back(RecordBytes(297, r));
  return s;
}

// ACTDB: 512-byte sections, keys of 16 (unique) and 32 characters, over
// the heads of the slots given.
Store Activities(const std::vector<Bytes>& slots) {
  std::vector<int32_t> heads;
  for (size_t i = 0; i < slots.size(); ++i) {
    // A head is known by its four zero status bytes; a continuation starts with its marker and a
    // freed slot with its link. In the base chains this finds slots 1, 3 and 6, so the keys name
    // no slot in the middle of a record.
    if (slots[i].size() >= 4 && slots[i][0] == 0 && slots[i][1] == 0 && slots[i][2] == 0 &&
        slots[i][3] == 0) {
      heads.push_back(static_cast<int32_t>(i + 1));
    }
  }
  Store s = SchemaStore(512, {{16, 0}, {32, 1}}, heads);
  s.usedCount = static_cast<int32_t>(slots.size());
  s.records = slots;
  return s;
}

void WriteCheckCorpus(Corpus& corpus) {
  corpus.Target("dbcheck_fuzzer");
  auto add = [&](const std::string& name, const Store& customers, const Store& activities,
                 uint8_t options = 0) {
    // The order of the pieces is part of the input format: data and index of the customers, then
    // data and index of the activities.
    corpus.Add(name, fuzz::JoinInput(options, {customers.Data(), customers.Index(),
                                               activities.Data(), activities.Index()}));
  };
  add("empty-databases", Customers(0), Activities({}));
  add("small-databases", Customers(20), Activities(BaseChains(512)));
  add("journal-left-beside", Customers(20), Activities(BaseChains(512)), 0x01);
  // The customer store's header fields at their limits.
  for (const auto& [name, change] : StoreCases()) {
    // The prefix in the name picks the cases. Those on keys and pages expect the tree of the base
    // store, with three pages and a root at 3, which the customer store does not have.
    if (name.rfind("data-", 0) != 0) continue;
    Store customers = Customers(20);
    change(customers);
    add("customers-" + name, customers, Activities(BaseChains(512)));
  }
  // Key header and page damage on the customer store's key 1.
  for (const auto& entry : std::vector<std::pair<std::string, std::function<void(Store&)>>>{
           {"key-root-past-end", [](Store& s) { s.keys[0].rootPage = 2; }},
           {"key-root-negative", [](Store& s) { s.keys[0].rootPage = -1; }},
           {"key-page-size-length-41", [](Store& s) { s.keys[0].pageSize = 3106; }},
           {"key-entry-count-off", [](Store& s) { s.keys[0].entryCount = 19; }},
           {"leaf-item-count-62", [](Store& s) { s.keys[0].pages[1].countOverride = 62; }},
           {"leaf-item-count-63", [](Store& s) { s.keys[0].pages[1].countOverride = 63; }},
           {"leaf-left-child-to-self", [](Store& s) { s.keys[0].pages[1].leftChild = 1; }},
           {"leaf-child-past-4gib",
            [](Store& s) { s.keys[0].pages[1].items[0].child = PagePast4GiB(s); }},
           {"free-page-to-self", [](Store& s) {
              // The customer key has one page, so usedCount goes to 2 to make page 2 exist; its
              // link then names itself.
              s.keys[0].usedCount = 2;
              s.keys[0].freeHead = 2;
              s.keys[0].freeCount = 1;
              Page free;
              free.raw = Bytes{2, 0, 0, 0};
              s.keys[0].pages[2] = free;
            }}}) {
    const std::string& name = entry.first;
    const auto change = entry.second;
    Store customers = Customers(20);
    change(customers);
    add("customers-" + name, customers, Activities(BaseChains(512)));
  }
  // The activity store's chains.
  for (const ChainCase& c : ChainCases()) {
    // Activities always writes 512-byte sections, so chains cut for another length do not fit. A
    // limit on continuations has no place in this target's input, so those cases would repeat the
    // base.
    if (c.s != 512 || c.most != 0) continue;
    add("activities-" + c.name, Customers(3), Activities(c.slots));
  }
}

// ---- Message files -------------------------------------------------------

void WriteMessageCorpus(Corpus& corpus, const fs::path& sourceMessages) {
  corpus.Target("message_file_fuzzer");
  auto add = [&](const std::string& name, const std::string& text, uint8_t options = 0) {
    corpus.Add(name, fuzz::JoinInput(options, {Text(text)}));
  };
  // The two title lines come first in the format, so every case on numbers or texts starts with
  // them and differs after them.
  const std::string titles = "Title one\r\nTitle two\r\n";
  add("base",
      titles + "194 Database^^^cannot be opened: file^i^is missing\r\n"
               "195 Database^^^cannot be opened: engine error^i^\r\n"
               "196 Database^^^not built: file^i^exists already\r\n"
               "197 Database^^^could not be created: engine error^i^\r\n");
  add("empty", "");
  add("one-title", "Only a title");
  add("titles-only", titles);
  add("titles-with-blanks", "   Title one   \r\n\t Title two \r\n");
  add("lf-line-ends", "T1\nT2\n194 text ^e^\n195 ^^^\n");
  add("cr-only", "T1\rT2\r194 text\r");
  add("no-final-line-end", titles + "194 last");
  // The literal is split because a hexadecimal escape takes every hex digit that follows: joined,
  // \x1A would swallow the 195. The byte is the end-of-file character of DOS text files.
  add("ctrl-z-end", titles + "194 a\r\n\x1A" "195 after the end\r\n");
  add("blank-lines", titles + "\r\n   \r\n\r\n194 after blanks\r\n");
  // 255 and 256 lie on either side of what one byte holds. The others vary the form of the
  // three-digit field: signs, letters, a blank inside and too few digits.
  for (const auto& entry : std::vector<std::pair<std::string, std::string>>{
           {"000", "000"}, {"001", "001"}, {"255", "255"}, {"256", "256"}, {"999", "999"},
           {"minus", "-12"}, {"plus", "+12"}, {"sign-only", "-"}, {"letters", "abc"},
           {"two-digits", "12"}, {"one-digit", "7"}, {"blank-inside", "1 2"}}) {
    const std::string& name = entry.first;
    const auto number = entry.second;
    add("number-" + name, titles + number + " text\r\n");
  }
  add("number-without-text", titles + "194\r\n");
  // The number and its blank take 4 characters, so 251 more make a line of exactly 255, and the
  // next case one of 256. The message 195 behind them shows whether reading finds the next line
  // again.
  add("line-255", titles + "194 " + std::string(251, 'x') + "\r\n195 next\r\n");
  add("line-256", titles + "194 " + std::string(252, 'x') + "\r\n195 next\r\n");
  add("line-10000", titles + "194 " + std::string(10000, 'x') + "\r\n195 next\r\n");
  add("title-300", std::string(300, 'T') + "\r\n" + std::string(300, 'U') + "\r\n194 x\r\n");
  add("placeholders-twice", titles + "194 ^^^^^^ ^e^^e^ ^i^^i^\r\n");
  // Neighbouring marks share their carets here, so the result depends on which one is looked for
  // first.
  add("placeholders-overlapping", titles + "194 ^^^e^i^^\r\n");
  // Counted from the start of the line, ^^^ takes characters 250 to 252, ^e^ 253 to 255 and ^i^
  // 256 to 258, so a limit of 255 falls between the last two marks.
  add("placeholders-at-255", titles + "194 " + std::string(245, 'y') + "^^^^e^^i^\r\n");
  add("placeholders-only", titles + "194^^^\r\n195^e^\r\n196^i^\r\n");
  add("same-number-twice", titles + "194 first\r\n194 second\r\n");
  // The length is given because the text holds a zero byte, at which the constructor would
  // otherwise stop. The literal is split so that the c is not read as a third digit of \xFF.
  add("bytes-0-and-255", titles + std::string("194 a\0b\xFF" "c\r\n", 11));
  add("many-messages", [&] {
    std::string t = titles;
    // The 300 lines carry the numbers 100 to 399, each once, and so go beyond 255.
    for (int n = 0; n < 300; ++n) t += std::to_string(100 + n % 900) + " message\r\n";
    return t;
  }());
  for (uint8_t detail : {0, 255}) {
    // The detail value travels in the input's option byte, at the two ends of its range.
    add("detail-" + std::to_string(detail), titles + "194 ^e^\r\n", detail);
  }
  std::ifstream in(sourceMessages, std::ios::binary);
  // Without a second argument the path is empty and the stream does not open; the seed is then
  // left out and the rest of the corpus is still written.
  if (in) {
    const std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    add("shipped-cvmsg", shipped);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s <corpus directory> [<message file to include>]\n", argv[0]);
    return 2;
  }
  Corpus corpus(argv[1]);
  WriteStoreCorpus(corpus);
  WriteJournalCorpus(corpus);
  WriteChainedCorpus(corpus);
  WriteCheckCorpus(corpus);
  // The message file is optional, and an empty path stands for none. Each writer sets its own
  // target first, so the calls do not depend on their order.
  WriteMessageCorpus(corpus, argc == 3 ? fs::path(argv[2]) : fs::path());
  std::printf("%d seed inputs written under %s\n", corpus.count(), argv[1]);
  return 0;
}
