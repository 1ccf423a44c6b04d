// The read-only store reader (store_reader.h). The formats it reads are
// those of the engine: the data header and key headers (engine/store_format.h,
// taken by engine/header_read.h), index pages (engine/index_page.h, checked
// and walked by engine/tree_walk.h), sections of chained records
// (varrec/section_layout.h); their accessors are the engine's own.
#include "dbexport/store_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/header_read.h"
#include "engine/index_page.h"
#include "engine/le.h"
#include "engine/page_pool.h"
#include "engine/store_format.h"
#include "engine/tree_walk.h"
#include "platform/dos_calls.h"
#include "varrec/chain_read.h"
#include "varrec/chain_walk.h"
#include "varrec/section_layout.h"

namespace dbexport {

namespace {

using engine::RecRef;

// Gives an export read access to one store: Open takes the data header and the key headers, and
// later reads find their place by the sizes kept from them. Records are found by slot number, or
// through key 1, either strictly with WalkKey1, which stops at its first fault, or leniently with
// ReachableKey1Entries, which takes what it can reach. ReadRecord turns a reference into the
// record's bytes, joined from its sections when the store is chained. An index that cannot be used
// leaves the slot side working.
std::string FilePath(const std::string& dir, std::string_view name) {
  std::string path = dir.empty() ? std::string(".") : dir;
  if (path.back() != '/') path += '/';
  path += name;
  return platform::HostPath(path.c_str());
}

std::string Num(int64_t n) { return std::to_string(n); }

}  // namespace

// Cuts a key field at its first zero byte, or at width when it has none: with width 4, the bytes
// A, B, 0, 0 give AB, and ABCD stays whole. The result points into field, so it lasts no longer
// than that.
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
  engine::TakeDataHeader(header, &data_, &keys);
  keyCount_ = keys;
  // The record length and key count find the records; the other fields are
  // only the check's concern.
  if (data_.SlotSize < static_cast<uint32_t>(engine::kMinRecordLength) ||
      data_.SlotSize > varrec::kMaxChainedLength || keyCount_ < 1) {
    *error = dataPath + ": the data file header is not a store's header (record length " +
             Num(data_.SlotSize) + ", " + Num(keyCount_) + " keys)";
    return false;
  }
  // Slot 0 is the header's, so one is taken off the whole slots in the file: 1050 bytes at a
  // record length of 100 give 10 - 1 = 9, and the last 50 bytes belong to none. A file shorter
  // than one record gives 0, not a wrapped unsigned value. The division relies on the range check
  // above.
  fileSlots_ = static_cast<int32_t>(std::min<uint64_t>(
      dataFile_.size() / data_.SlotSize - (dataFile_.size() >= data_.SlotSize ? 1 : 0),
      INT32_MAX));

  // A bad index does not fail Open: the reason is kept, slots and ReadRecord remain usable, and
  // both ways through key 1 refuse.
  if (!OpenIndex(indexPath, &indexProblem_)) {
    indexUsable_ = false;
    indexProblem_ = indexPath + ": " + indexProblem_;
  }
  // One mark per slot number, with a place for 0 so that a number is its own index; the marks last
  // across ReadRecord calls.
  if (chained_) continuationSeen_.assign(static_cast<size_t>(fileSlots_) + 1, 0);
  return true;
}

bool StoreReader::OpenIndex(const std::string& indexPath, std::string* why) {
  if (!indexFile_.Open(indexPath, why)) return false;
  // The key headers of index row 0, one after the other.
  for (int k = 1; k <= keyCount_; ++k) {
    // Each key's header stands at the start of its own page area in row 0, so rowSize_, the sum of
    // the sizes so far, is its offset. If the sizes were 512 and 1024, key 2's header would be at
    // 512 and a row would take 1536 bytes; page n of key 2 would be at n * 1536 + 512.
    const uint8_t* kh = indexFile_.At(rowSize_, engine::kKeyHeaderSize);
    if (kh == nullptr) {
      *why = "shorter than its key headers";
      return false;
    }
    engine::KeyDescriptor d;
    engine::TakeKeyHeader(kh, k, &d);
    int length = 0;
    if (engine::KeyLengthOfPageSize(d.SlotSize, &length) != 0) {
      *why = "key " + Num(k) + " has no valid page size";
      return false;
    }
    d.KeyLength = static_cast<uint8_t>(length);
    d.KeyBase = rowSize_;
    rowSize_ += d.SlotSize;
    if (k == 1) key1_ = d;
  }
  return true;
}

const uint8_t* StoreReader::Slot(int64_t n) const {
  // Links read from the file come here as they are, so a 0, a negative or a too large number gives
  // null instead of a read elsewhere.
  if (n < 1 || n > fileSlots_) return nullptr;
  return dataFile_.At(static_cast<uint64_t>(n) * data_.SlotSize, data_.SlotSize);
}

void StoreReader::ForEachLiveSlot(const std::function<void(RecRef)>& visit) const {
  for (int64_t n = 1; n <= fileSlots_; ++n) {
    const uint8_t* slot = Slot(n);
    // A slot whose first four bytes are 0 is live; ReadRecord applies the same test. A slot that
    // cannot be had is passed over silently, so a caller that needs the full set should look at
    // readError() afterwards.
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
  // rows is -1 when the file has no whole row, so even a root of 0 is refused then; past this test
  // a root of 0 means an empty tree.
  if (key.RootPage < 0 || key.RootPage > rows) {
    *why = "key 1: the root page " + Num(key.RootPage) + " is outside the index file's " +
           Num(std::max<int64_t>(rows, 0)) + " pages";
    return false;
  }
  entries->clear();
  if (key.RootPage == 0) return true;
  // Marks by page number, set when a page is queued and not when it is read, so a page linked
  // twice or in a loop is read once and the walk ends.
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
    // Taken from the end, so later children come before earlier ones and the entries are not in
    // key order.
    const int32_t number = pending.back();
    pending.pop_back();
    const uint8_t* raw =
        indexFile_.At(static_cast<uint64_t>(number) * rowSize_ + key.KeyBase, key.SlotSize);
    if (raw == nullptr) continue;
    std::memset(page, 0, sizeof page);
    std::memcpy(page, raw, key.SlotSize);
    int item = 0;
    const engine::PageFault fault = engine::TakeIndexPage(page, key.KeyLength, &item);
    // Only these two faults drop the page. One reported as empty or with mixed children is still
    // used and its links followed, where WalkKey1 would stop.
    if (fault == engine::PageFault::kTooManyItems || fault == engine::PageFault::kKeyTooLong) {
      continue;
    }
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

namespace {

// The walk of key 1 in key order (engine/tree_walk.h): its first fault ends
// it, described in *problem.
class Key1Walk {
 public:
  // Keeps references to the index, the key and visit, so they have to outlive the walk. seen_ is
  // sized by UsedCount, which WalkKey1 tests for a negative value and against the file's size
  // before it gets here.
  Key1Walk(const CachedFile& index, const engine::KeyDescriptor& key, uint32_t rowSize,
           const std::function<bool(RecRef)>& visit, std::string* problem)
      : index_(index),
        key_(key),
        rowSize_(rowSize),
        visit_(visit),
        problem_(problem),
        seen_(static_cast<size_t>(key.UsedCount) + 1, 0) {}

  engine::WalkStep Enter(int32_t number, const engine::WalkPage*, int, int depth) {
    if (number < 1 || number > key_.UsedCount) {
      return Fail(number, "a child link out of range (the key has " + Num(key_.UsedCount) +
                              " pages)");
    }
    if (seen_[number]) return Fail(number, "reached twice in the tree");
    seen_[number] = 1;
    if (depth > engine::kMaxDepth) {
      return Fail(number, "the tree is deeper than " + Num(engine::kMaxDepth) + " levels");
    }
    return engine::WalkStep::kGoOn;
  }

  engine::WalkStep Load(engine::WalkPage& page) {
    const int32_t number = page.number;
    const uint8_t* raw =
        index_.At(static_cast<uint64_t>(number) * rowSize_ + key_.KeyBase, key_.SlotSize);
    if (raw == nullptr) return Fail(number, "beyond the end of the index file");
    std::memset(page.bytes, 0, sizeof page.bytes);
    std::memcpy(page.bytes, raw, key_.SlotSize);
    int item = 0;
    switch (engine::TakeIndexPage(page.bytes, key_.KeyLength, &item)) {
      case engine::PageFault::kTooManyItems:
        return Fail(number, "holds " + Num(engine::ItemCount(page.bytes)) + " items");
      case engine::PageFault::kKeyTooLong:
        return Fail(number, "a key without its zero byte");
      case engine::PageFault::kNoItems:
        return Fail(number, "an empty page in the tree");
      case engine::PageFault::kMixedChildren:
        return Fail(number, "a page with and without children");
      case engine::PageFault::kNone:
        break;
    }
    page.count = engine::ItemCount(page.bytes);
    page.leaf = engine::LeftChild(page.bytes) == 0;
    return engine::WalkStep::kGoOn;
  }

  engine::WalkStep Leaf(const engine::WalkPage& page, int firstLeafDepth) {
    if (page.depth != firstLeafDepth) return Fail(page.number, "leaves at different depths");
    return engine::WalkStep::kGoOn;
  }

  bool Entry(const engine::WalkEntry& e) {
    // An order of 0 fails as a negative one does, so a repeated key is a fault too.
    if (e.order <= 0) {
      Fail(e.page.number, "keys out of order");
      return false;
    }
    // When visit returns false, nothing here fills *problem; the reason is for visit to give.
    return visit_(e.ref);
  }

  engine::WalkStep Fail(int32_t page, const std::string& what) {
    *problem_ = "key 1" + (page > 0 ? ", page " + Num(page) : std::string()) + ": " + what;
    return engine::WalkStep::kStop;
  }

 private:
  const CachedFile& index_;
  const engine::KeyDescriptor& key_;
  uint32_t rowSize_;
  const std::function<bool(RecRef)>& visit_;
  std::string* problem_;
  std::vector<uint8_t> seen_;
};

}  // namespace

bool StoreReader::WalkKey1(const std::function<bool(RecRef)>& visit, std::string* problem) {
  if (!indexUsable_) {
    *problem = "the index file cannot be used";
    return false;
  }
  const engine::KeyDescriptor& key = key1_;
  const auto fail = [&](const std::string& what) {
    *problem = "key 1: " + what;
    return false;
  };
  if (key.UsedCount < 0 || key.RootPage < 0 || key.RootPage > key.UsedCount) {
    return fail("the root page is out of range");
  }
  // Row 0 holds the key headers, hence the + 1: 4 used pages with rows of 1536 bytes need 5 rows,
  // 7680 bytes; a file of 7000 holds 4 and is refused.
  if (static_cast<uint64_t>(key.UsedCount) + 1 > indexFile_.size() / rowSize_) {
    return fail("the index file holds fewer than its " + Num(key.UsedCount) + " pages");
  }
  // Keys of key 1 are ordered as a key without duplicates orders them.
  Key1Walk walk(indexFile_, key, rowSize_, visit, problem);
  int64_t entries = 0;
  if (!engine::WalkTree(key.RootPage, false, walk, &entries)) return false;
  // visit has already been given the entries when this is found, so what it gathered must not be
  // relied on after a false.
  if (entries != key.EntryCount) {
    return fail("the tree holds " + Num(entries) + " entries, its header says " +
                Num(key.EntryCount));
  }
  return true;
}

// For an unchained store *data points at the slot itself and chain is left alone; for a chained
// one it points into *chain, so it holds only until chain is changed.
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
  std::vector<RecRef> visited;
  const bool whole = varrec::WalkChain(
      r, varrec::SectionNext(head, s), [&](RecRef, RecRef next, int index, RecRef* after) {
        // As the rebuild's scan: a record has fewer than kScanMostContinuations.
        if (index >= varrec::kScanMostContinuations) {
          return fail("its chain has " + Num(varrec::kScanMostContinuations) +
                      " sections or more");
        }
        const uint8_t* section = Slot(next);
        if (section == nullptr) return fail("a section link out of range (" + Num(next) + ")");
        if (section[0] != varrec::kContinuationMarker) {
          return fail("section " + Num(next) + " is no continuation section");
        }
        // With sharing allowed, a section may belong to several records and only a loop within
        // this chain is a fault, so the list is per call. Otherwise the marks outlive the call,
        // and reading the same chained record twice fails at its first continuation section.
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
        const uint32_t n = varrec::SectionCount(section, s);
        if (n > varrec::ContinuationRoom(s)) {
          return fail("the count of section " + Num(next) + " passes its section");
        }
        if (chain->size() + n > varrec::kMaxChainedLength) {
          return fail("the chain holds more than " + Num(varrec::kMaxChainedLength) + " bytes");
        }
        chain->append(reinterpret_cast<const char*>(section) + varrec::kContinuationDataOffset,
                      n);
        *after = varrec::SectionNext(section, s);
        return true;
      });
  if (!whole) return false;
  // The pointer is taken only after the walk, since appending can move the string's bytes.
  if (chain->empty()) return fail("a record of 0 bytes");
  *data = reinterpret_cast<const uint8_t*>(chain->data());
  *length = static_cast<uint32_t>(chain->size());
  return true;
}

}  // namespace dbexport
