// The read-only store reader (store_reader.h). The formats it reads are
// those of the engine: the data header and key headers (engine/stores.h,
// store_header.cc), index pages (engine/index_page.h), sections of chained
// records (varrec/section_layout.h); their accessors are the engine's own.
#include "dbexport/store_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/btree.h"
#include "engine/dos_file.h"
#include "engine/index_page.h"
#include "engine/le.h"
#include "engine/page_check.h"
#include "engine/page_pool.h"
#include "engine/store_format.h"
#include "engine/stores.h"
#include "platform/dos_calls.h"
#include "varrec/chain_read.h"
#include "varrec/section_layout.h"

namespace dbexport {

namespace {

using engine::RecRef;

std::string FilePath(const std::string& dir, std::string_view name) {
  std::string path = dir.empty() ? std::string(".") : dir;
  if (path.back() != '/') path += '/';
  path += name;
  return platform::HostPath(path.c_str());
}

std::string Num(int64_t n) { return std::to_string(n); }

}  // namespace

std::string_view TreeKey(const uint8_t* field, uint32_t width) {
  const void* zero = std::memchr(field, 0, width);
  const uint32_t n =
      zero == nullptr ? width : static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - field);
  return std::string_view(reinterpret_cast<const char*>(field), n);
}

bool StoreReader::Open(const std::string& dir, std::string_view name, bool chained,
                       std::string* error) {
  name_ = std::string(name);
  chained_ = chained;
  const std::string dataPath = FilePath(dir, engine::ForceExtension(name, engine::kDataExtension));
  const std::string indexPath =
      FilePath(dir, engine::ForceExtension(name, engine::kIndexExtension));
  if (!dataFile_.Open(dataPath, error)) {
    *error = dataPath + ": " + *error;
    return false;
  }
  const uint8_t* header = dataFile_.At(0, engine::kDataHeaderSize);
  if (header == nullptr) {
    *error = dataPath + ": shorter than a data file header";
    return false;
  }
  uint8_t keys = 0;
  engine::inner::TakeHeaderImage(header, 0, &data_, &keys);
  keyCount_ = keys;
  // The record length and key count find the records; the other fields are
  // only the check's concern.
  if (data_.SlotSize < static_cast<uint32_t>(engine::kMinRecordLength) ||
      data_.SlotSize > varrec::kMaxChainedLength || keyCount_ < 1) {
    *error = dataPath + ": the data file header is not a store's header (record length " +
             Num(data_.SlotSize) + ", " + Num(keyCount_) + " keys)";
    return false;
  }
  fileSlots_ = static_cast<int32_t>(std::min<uint64_t>(
      dataFile_.size() / data_.SlotSize - (dataFile_.size() >= data_.SlotSize ? 1 : 0),
      INT32_MAX));

  if (!OpenIndex(indexPath, &indexProblem_)) {
    indexUsable_ = false;
    indexProblem_ = indexPath + ": " + indexProblem_;
  }
  if (chained_) continuationSeen_.assign(static_cast<size_t>(fileSlots_) + 1, 0);
  return true;
}

bool StoreReader::OpenIndex(const std::string& indexPath, std::string* why) {
  if (!indexFile_.Open(indexPath, why)) return false;
  // The key headers of index row 0, one after the other.
  for (int k = 1; k <= keyCount_; ++k) {
    const uint8_t* kh = indexFile_.At(rowSize_, engine::kKeyHeaderSize);
    if (kh == nullptr) {
      *why = "shorter than its key headers";
      return false;
    }
    engine::KeyDescriptor d;
    engine::inner::TakeHeaderImage(kh, k, &d, nullptr);
    const uint32_t p = d.SlotSize;
    if (p < engine::PageSizeFor(1) || p > engine::PageSizeFor(engine::kMaxKeyLength) ||
        (p - engine::PageSizeFor(0)) % engine::kMaxItems != 0) {
      *why = "key " + Num(k) + " has no valid page size";
      return false;
    }
    d.KeyLength = static_cast<uint8_t>((p - engine::PageSizeFor(0)) / engine::kMaxItems);
    d.KeyBase = rowSize_;
    rowSize_ += p;
    if (k == 1) key1_ = d;
  }
  return true;
}

const uint8_t* StoreReader::Slot(int64_t n) const {
  if (n < 1 || n > fileSlots_) return nullptr;
  return dataFile_.At(static_cast<uint64_t>(n) * data_.SlotSize, data_.SlotSize);
}

void StoreReader::ForEachLiveSlot(const std::function<void(RecRef)>& visit) const {
  for (int64_t n = 1; n <= fileSlots_; ++n) {
    const uint8_t* slot = Slot(n);
    if (slot != nullptr && engine::GetU32(slot) == 0) visit(static_cast<RecRef>(n));
  }
}

std::string StoreReader::readError() const {
  for (const CachedFile* f : {&dataFile_, &indexFile_}) {
    if (!f->readError().empty()) return f->path() + ": " + f->readError();
  }
  return std::string();
}

int64_t StoreReader::CountLiveSlots() const {
  int64_t live = 0;
  ForEachLiveSlot([&live](RecRef) { ++live; });
  return live;
}

std::vector<RecRef> StoreReader::LiveSlots() const {
  std::vector<RecRef> live;
  ForEachLiveSlot([&live](RecRef r) { live.push_back(r); });
  return live;
}

bool StoreReader::ReachableKey1Entries(std::vector<Entry>* entries, std::string* why) const {
  if (!indexUsable_) {
    *why = indexProblem_;
    return false;
  }
  const engine::KeyDescriptor& key = key1_;
  // The pages the file holds: rows 1.. after the key headers' row.
  const int64_t rows = static_cast<int64_t>(indexFile_.size() / rowSize_) - 1;
  if (key.RootPage < 0 || key.RootPage > rows) {
    *why = "key 1: the root page " + Num(key.RootPage) + " is outside the index file's " +
           Num(std::max<int64_t>(rows, 0)) + " pages";
    return false;
  }
  entries->clear();
  if (key.RootPage == 0) return true;
  std::vector<uint8_t> seen(static_cast<size_t>(rows) + 1, 0);
  std::vector<int32_t> pending = {key.RootPage};
  seen[key.RootPage] = 1;
  uint8_t page[engine::kPageAreaSize];
  const auto follow = [&](int32_t child) {
    if (child >= 1 && child <= rows && !seen[child]) {
      seen[child] = 1;
      pending.push_back(child);
    }
  };
  while (!pending.empty()) {
    const int32_t number = pending.back();
    pending.pop_back();
    const uint8_t* raw =
        indexFile_.At(static_cast<uint64_t>(number) * rowSize_ + key.KeyBase, key.SlotSize);
    if (raw == nullptr) continue;
    std::memset(page, 0, sizeof page);
    std::memcpy(page, raw, key.SlotSize);
    if (engine::ItemCount(page) > engine::kMaxItems) continue;
    engine::UnpackItems(page, key.KeyLength);
    if (!engine::PageIsSound(page, key.KeyLength)) continue;
    follow(engine::LeftChild(page));
    for (int i = 1; i <= engine::ItemCount(page); ++i) {
      const uint8_t* item = engine::Item(page, i);
      const auto* k = reinterpret_cast<const char*>(engine::ItemKey(item));
      entries->push_back(Entry{engine::ItemRef(item), std::string(k, strnlen(k, key.KeyLength))});
      follow(engine::ItemChild(item));
    }
  }
  return true;
}

bool StoreReader::WalkKey1(const std::function<bool(RecRef)>& visit, std::string* problem) {
  if (!indexUsable_) {
    *problem = "the index file cannot be used";
    return false;
  }
  const engine::KeyDescriptor& key = key1_;
  const int length = key.KeyLength;
  const auto fail = [&](int32_t page, const std::string& what) {
    *problem = "key 1" + (page > 0 ? ", page " + Num(page) : std::string()) + ": " + what;
    return false;
  };
  if (key.UsedCount < 0 || key.RootPage < 0 || key.RootPage > key.UsedCount) {
    return fail(0, "the root page is out of range");
  }
  if (static_cast<uint64_t>(key.UsedCount) + 1 > indexFile_.size() / rowSize_) {
    return fail(0, "the index file holds fewer than its " + Num(key.UsedCount) + " pages");
  }
  std::vector<uint8_t> seen(static_cast<size_t>(key.UsedCount) + 1, 0);

  // In-order walk with an explicit path: each level holds the page (in its
  // in-memory form) and the next item to visit (0 = the leftmost child).
  struct Level {
    uint8_t page[engine::kPageAreaSize];
    int32_t number;
    int next;
  };
  std::vector<Level> path;
  path.reserve(engine::kMaxDepth);
  int leafDepth = 0;
  int64_t entries = 0;
  uint8_t previous[engine::kKeyBytes] = {};
  bool havePrevious = false;

  const auto descend = [&](int32_t number) {
    if (number < 1 || number > key.UsedCount) {
      return fail(number, "a child link out of range (the key has " + Num(key.UsedCount) +
                              " pages)");
    }
    if (seen[number]) return fail(number, "reached twice in the tree");
    seen[number] = 1;
    if (static_cast<int>(path.size()) == engine::kMaxDepth) {
      return fail(number, "the tree is deeper than " + Num(engine::kMaxDepth) + " levels");
    }
    const uint8_t* raw = indexFile_.At(
        static_cast<uint64_t>(number) * rowSize_ + key.KeyBase, key.SlotSize);
    if (raw == nullptr) return fail(number, "beyond the end of the index file");
    path.emplace_back();
    Level& level = path.back();
    std::memset(level.page, 0, sizeof level.page);
    std::memcpy(level.page, raw, key.SlotSize);
    level.number = number;
    level.next = 0;
    if (engine::ItemCount(level.page) > engine::kMaxItems) {
      return fail(number, "holds " + Num(engine::ItemCount(level.page)) + " items");
    }
    engine::UnpackItems(level.page, length);
    if (!engine::PageIsSound(level.page, length)) {
      return fail(number, "a key without its zero byte");
    }
    const int count = engine::ItemCount(level.page);
    if (count == 0) return fail(number, "an empty page in the tree");
    const bool leaf = engine::LeftChild(level.page) == 0;
    for (int i = 1; i <= count; ++i) {
      if ((engine::ItemChild(engine::Item(level.page, i)) == 0) != leaf) {
        return fail(number, "a page with and without children");
      }
    }
    if (leaf) {
      const int depth = static_cast<int>(path.size());
      if (leafDepth == 0) leafDepth = depth;
      if (depth != leafDepth) return fail(number, "leaves at different depths");
    }
    return true;
  };

  if (key.RootPage != 0 && !descend(key.RootPage)) return false;
  while (!path.empty()) {
    Level& level = path.back();
    const int count = engine::ItemCount(level.page);
    if (level.next == 0) {
      // Before the first item: the leftmost subtree.
      level.next = 1;
      const int32_t child = engine::LeftChild(level.page);
      if (child != 0 && !descend(child)) return false;
      continue;
    }
    if (level.next > count) {
      path.pop_back();
      continue;
    }
    const uint8_t* item = engine::Item(level.page, level.next);
    const int32_t number = level.number;
    ++level.next;
    const uint8_t* k = engine::ItemKey(item);
    if (havePrevious &&
        engine::inner::CompareKeys(k, previous, engine::ItemRef(item), 0, false) <= 0) {
      return fail(number, "keys out of order");
    }
    std::memset(previous, 0, sizeof previous);
    std::memcpy(previous, k, std::strlen(reinterpret_cast<const char*>(k)));
    havePrevious = true;
    ++entries;
    if (!visit(engine::ItemRef(item))) return false;
    const int32_t child = engine::ItemChild(item);
    if (child != 0 && !descend(child)) return false;
  }
  if (entries != key.EntryCount) {
    return fail(0, "the tree holds " + Num(entries) + " entries, its header says " +
                       Num(key.EntryCount));
  }
  return true;
}

bool StoreReader::ReadRecord(RecRef r, bool sharingAllowed, const uint8_t** data, uint32_t* length,
                             std::string* chain, std::string* problem) {
  const uint32_t s = data_.SlotSize;
  const auto fail = [&](const std::string& what) {
    *problem = "record " + Num(r) + ": " + what;
    return false;
  };
  const uint8_t* head = Slot(r);
  if (head == nullptr) return fail("beyond the data file's " + Num(fileSlots_) + " records");
  if (engine::GetU32(head) != 0) return fail("not a live record (a free or continuation slot)");
  if (!chained_) {
    *data = head;
    *length = s;
    return true;
  }
  // The head, then the continuation sections along the chain.
  uint32_t count = varrec::SectionCount(head, s);
  if (count > varrec::HeadRoom(s)) return fail("the head's count passes its section");
  chain->assign(reinterpret_cast<const char*>(head) + varrec::kHeadDataOffset, count);
  RecRef next = varrec::SectionNext(head, s);
  std::vector<RecRef> visited;
  int continuations = 0;
  while (next != 0) {
    // As the rebuild's scan: a record has fewer than kScanMostContinuations.
    if (++continuations >= varrec::kScanMostContinuations) {
      return fail("its chain has " + Num(varrec::kScanMostContinuations) + " sections or more");
    }
    const uint8_t* section = Slot(next);
    if (section == nullptr) return fail("a section link out of range (" + Num(next) + ")");
    if (section[0] != varrec::kContinuationMarker) {
      return fail("section " + Num(next) + " is no continuation section");
    }
    if (sharingAllowed) {
      if (std::find(visited.begin(), visited.end(), next) != visited.end()) {
        return fail("its chain loops at section " + Num(next));
      }
      visited.push_back(next);
    } else {
      if (continuationSeen_[next]) {
        return fail("section " + Num(next) + " is reached from two chains or loops");
      }
      continuationSeen_[next] = 1;
    }
    count = varrec::SectionCount(section, s);
    if (count > varrec::ContinuationRoom(s)) {
      return fail("the count of section " + Num(next) + " passes its section");
    }
    if (chain->size() + count > varrec::kMaxChainedLength) {
      return fail("the chain holds more than " + Num(varrec::kMaxChainedLength) + " bytes");
    }
    chain->append(reinterpret_cast<const char*>(section) + varrec::kContinuationDataOffset,
                  count);
    next = varrec::SectionNext(section, s);
  }
  if (chain->empty()) return fail("a record of 0 bytes");
  *data = reinterpret_cast<const uint8_t*>(chain->data());
  *length = static_cast<uint32_t>(chain->size());
  return true;
}

}  // namespace dbexport
