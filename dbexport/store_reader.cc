// The read-only store reader (store_reader.h). The formats it reads are
// those of the engine: the data header and key headers (engine/stores.h,
// store_header.cc), index pages (engine/index_page.h), sections of chained
// records (varrec/section_layout.h); their accessors are the engine's own.
#include "dbexport/store_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "engine/btree.h"
#include "engine/index_page.h"
#include "engine/le.h"
#include "engine/page_check.h"
#include "engine/page_pool.h"
#include "engine/stores.h"
#include "platform/dos_calls.h"
#include "rekey/rebuild_chained.h"
#include "varrec/section_layout.h"

namespace dbexport {

namespace {

using engine::RecRef;

// The NotClosed byte is the last byte of the data header.
constexpr uint32_t kNotClosedByte = engine::kDataHeaderSize - 1;
// A journal file with nothing pending is its one marker byte.
constexpr uint64_t kCleanJournalSize = 1;

std::string FilePath(const std::string& dir, std::string_view name, std::string_view ext) {
  std::string path = dir.empty() ? std::string(".") : dir;
  if (path.back() != '/') path += '/';
  path += name;
  path += ext;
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
  const std::string dataPath = FilePath(dir, name, "._DA");
  const std::string indexPath = FilePath(dir, name, "._IX");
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
  notClosed_ = header[kNotClosedByte] != 0;
  if (engine::inner::CheckDataHeader(data_) != 0 || keyCount_ < 1) {
    *error = dataPath + ": the data file header is not a store's header";
    return false;
  }
  fileSlots_ = static_cast<int32_t>(std::min<uint64_t>(
      dataFile_.size() / data_.SlotSize - (dataFile_.size() >= data_.SlotSize ? 1 : 0),
      INT32_MAX));
  if (dataFile_.size() != (static_cast<uint64_t>(data_.UsedCount) + 1) * data_.SlotSize) {
    openProblems_.push_back("the data file holds " + Num(dataFile_.size()) + " bytes, not the " +
                            Num((static_cast<uint64_t>(data_.UsedCount) + 1) * data_.SlotSize) +
                            " of its " + Num(data_.UsedCount) + " records");
  }

  std::string why;
  if (!OpenIndex(indexPath, &why)) {
    indexUsable_ = false;
    openProblems_.push_back(indexPath + ": " + why + " (a rebuild makes the index anew)");
  }

  struct stat st;
  const std::string journalPath = FilePath(dir, name, "._DI");
  if (::stat(journalPath.c_str(), &st) == 0 &&
      static_cast<uint64_t>(st.st_size) != kCleanJournalSize) {
    openProblems_.push_back(journalPath + " holds an unfinished operation (a roll-back is pending)");
  }
  if (chained_) continuationSeen_.assign(static_cast<size_t>(fileSlots_) + 1, 0);
  return true;
}

bool StoreReader::OpenIndex(const std::string& indexPath, std::string* why) {
  if (!indexFile_.Open(indexPath, why)) return false;
  // The key headers of index row 0, one after the other.
  uint32_t rowCount = 0;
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
    if (engine::inner::CheckKeyHeader(d) != 0) {
      openProblems_.push_back("key " + Num(k) + ": its header's counts are out of range");
    }
    rowSize_ += p;
    rowCount = std::max(rowCount, static_cast<uint32_t>(std::max(d.UsedCount, 0)));
    if (k == 1) key1_ = d;
  }
  if (indexFile_.size() < (static_cast<uint64_t>(rowCount) + 1) * rowSize_) {
    openProblems_.push_back("the index file is shorter than its " + Num(rowCount) + " rows");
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
    // As the rebuild's scan: a record has fewer than kMostContinuations.
    if (++continuations >= rekey::kMostContinuations) {
      return fail("its chain has " + Num(rekey::kMostContinuations) + " sections or more");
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
