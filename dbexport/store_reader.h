// Read-only access to one record store of a data directory: its data file
// and index file read through caches of fixed size (cached_file.h), the
// walk of the key 1 tree in key order, fixed-length records and chained
// records read with every link, count and page bounded, and the raw scan
// of the data file that an export of a damaged store (--force) reads
// instead of the tree, with the entries of key 1 that can still be reached
// to compare it with.
//
// The reader judges no store: whether a store is sound is the check's
// verdict (storecheck/). It refuses only a data file in which records
// cannot be found: missing, unreadable, shorter than a header, or a
// header whose record length is no slot size or which names no key. Its
// other header fields (FreeHead, FreeCount, UsedCount, NotClosed) may be
// damaged: the records are found by their slot size all the same.
//
// Nothing here writes: no journal is made or replayed, no header is
// written. Damage it meets is described in plain words with its place
// ("record 12: ...", "key 1, page 7: ...").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbexport/cached_file.h"
#include "engine/record_store.h"

namespace dbexport {

// The key 1 text of a record as the tree holds it: the key field's bytes up
// to the first zero byte (the tree stores keys zero-terminated).
std::string_view TreeKey(const uint8_t* field, uint32_t width);

class StoreReader {
 public:
  // Opens dir/NAME._DA and dir/NAME._IX (names matched as the programs
  // match them, ignoring case when the spelling does not exist). chained:
  // the data file holds chained records (ACTDB). False with *error when no
  // record can be found in the data file (above: the export cannot run). An
  // index file that is missing or whose key headers cannot be used leaves
  // the index unusable (indexProblem says why): the raw scan still reads
  // the data file.
  bool Open(const std::string& dir, std::string_view name, bool chained, std::string* error);

  const std::string& name() const { return name_; }
  int keyCount() const { return keyCount_; }
  // Key 1's length; 0 when the index cannot be used.
  int key1Length() const { return indexUsable_ ? key1_.KeyLength : 0; }
  bool indexUsable() const { return indexUsable_; }
  // Why the index cannot be used ("" when it can).
  const std::string& indexProblem() const { return indexProblem_; }
  uint32_t slotSize() const { return data_.SlotSize; }
  // The data header's UsedCount, as it stands (it may be damaged).
  int32_t usedCount() const { return data_.UsedCount; }
  // Whole slots after the header slot in the data file.
  int32_t fileSlots() const { return fileSlots_; }

  // Live records in the data file: slots 1..fileSlots whose first four
  // bytes are 0 (heads of live chained records).
  int64_t CountLiveSlots() const;

  // The entries of key 1 in key order: visit(record number) for each; visit
  // answers false to stop. False with *problem at the first damage of the
  // tree (a page out of range or reached twice, keys out of order, items
  // beyond a page, leaves at different depths, a count that differs from
  // the header's).
  bool WalkKey1(const std::function<bool(engine::RecRef)>& visit, std::string* problem);

  // The record of number r: for a store of fixed records the slot itself
  // (slotSize bytes), for chained records the whole chain assembled into
  // *chain. False with *problem when r is no live record or its chain is
  // damaged (a link out of range, a loop, a count beyond its section, more
  // than 65520 bytes, 0 bytes, 2048 continuation sections or more).
  // sharingAllowed: a continuation section reached from an earlier head is
  // read again (the raw scan); otherwise it counts as damage (the walk of a
  // sound store, which reads each record once).
  bool ReadRecord(engine::RecRef r, bool sharingAllowed, const uint8_t** data, uint32_t* length,
                  std::string* chain, std::string* problem);

  // The first failed read of either file ("PATH: why"), empty when none
  // failed: what was read after it is not to be trusted.
  std::string readError() const;

  // The live slots in file order (the raw scan).
  std::vector<engine::RecRef> LiveSlots() const;

  // The entries of key 1 that can be reached from its root, in no set
  // order: each page is read once, a page that cannot be read (out of the
  // file, too many items, a key without its zero byte) is passed over with
  // what hangs below it. The key is the entry's characters. False with
  // *why when the tree cannot be followed at all (the index unusable, the
  // root page out of range).
  struct Entry {
    engine::RecRef ref;
    std::string key;
  };
  bool ReachableKey1Entries(std::vector<Entry>* entries, std::string* why) const;

 private:
  const uint8_t* Slot(int64_t n) const;
  // visit(slot) for each live slot, in file order.
  void ForEachLiveSlot(const std::function<void(engine::RecRef)>& visit) const;
  // Opens the index file and reads its key headers; false with *why when
  // it cannot be used.
  bool OpenIndex(const std::string& indexPath, std::string* why);

  std::string name_;
  bool chained_ = false;
  CachedFile dataFile_;
  CachedFile indexFile_;
  engine::KeyDescriptor data_;
  engine::KeyDescriptor key1_;
  uint32_t rowSize_ = 0;
  int keyCount_ = 0;
  int32_t fileSlots_ = 0;
  bool indexUsable_ = true;
  std::string indexProblem_;
  std::vector<uint8_t> continuationSeen_;  // chained: continuation reached once
};

}  // namespace dbexport
