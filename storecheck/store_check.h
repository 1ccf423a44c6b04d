// The working state of the check of one store, shared by its steps: the
// data file pass (data_check.cc), the index walk (index_check.cc) and the
// record-to-key comparison (key_match.cc). Memory is a few compact arrays
// indexed by slot and a bitmap of pages per key, never a copy of a file.
//
// A store is checked first in the quick mode, which keeps no key state by
// slot: the data pass adds up a digest of every live record's (slot, key)
// pairs and the index walk one of every entry's (record, key) pairs that
// points at a live record; a store whose digests agree key by key (each
// live record then has exactly one entry, of its own key) and in which the
// quick mode found nothing is sound. Anything else, a problem of any kind
// found, a tree not walked whole or digests that differ, has the store
// checked again from the start in the full mode, which keeps each live
// record's key hashes and entry counts by slot, finds every problem and
// words it: its result is the check's, the quick one is dropped. So the
// check of a sound store takes a byte by slot (and the data pass's fields
// of each slot, which it drops before the walk).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "storecheck/check_result.h"
#include "storecheck/read_only_file.h"
#include "storecheck/store_schema.h"
#include "engine/record_store.h"

namespace storecheck {

// What a slot of the data file turned out to be.
enum class SlotState : uint8_t {
  kOther,    // none of the below (yet)
  kLive,     // a live record (a head section in a chained store)
  kFree,     // on the free-record chain
  kSection,  // a continuation section reached from a live head
};

// A digest of a set of (record, key hash) pairs: two sums of independent
// mixes of each pair (wrapping), and the number of pairs. Equal sets have
// equal digests; a pair more, one less or another key changes both sums.
struct PairDigest {
  uint64_t sum1 = 0;
  uint64_t sum2 = 0;
  int64_t pairs = 0;
  void Add(int64_t record, uint64_t keyHash);
  bool operator==(const PairDigest&) const = default;
};

// Per key: what the data pass computed of each live record, and what the
// index walk found.
struct KeyState {
  // Full mode only.
  std::vector<uint64_t> hashes;  // by slot: hash of the live record's key
  std::vector<uint8_t> seen;     // by slot: entries pointing at it (saturating)
  // Quick mode only: the live records' keys and the entries pointing at
  // live records.
  PairDigest records;
  PairDigest entries;
  bool treeComplete = false;     // the walk reached every entry of the tree
  // Something the walk or the count found lets two live records share a
  // unique key (a record without its entry or with another key's entry,
  // keys out of order, one unique key twice); only then are all records'
  // unique keys compared.
  bool mayShare = false;
};

// Values kept for some of the slots, added in slot order: a bit by slot
// and the values of the slots whose bit is set, found by counting the bits
// before (Seal after the last Add).
template <typename T>
class SparseBySlot {
 public:
  void Reset(size_t slots) {
    bits_.assign((slots + 63) / 64, 0);
    before_.clear();
    values_.clear();
  }
  void Add(int64_t slot, T value) {
    bits_[static_cast<size_t>(slot) / 64] |= uint64_t{1} << (slot % 64);
    values_.push_back(value);
  }
  void Seal() {
    before_.assign(bits_.size(), 0);
    uint32_t n = 0;
    for (size_t w = 0; w < bits_.size(); ++w) {
      before_[w] = n;
      n += static_cast<uint32_t>(__builtin_popcountll(bits_[w]));
    }
    values_.shrink_to_fit();
  }
  bool Has(int64_t slot) const {
    return (bits_[static_cast<size_t>(slot) / 64] >> (slot % 64) & 1) != 0;
  }
  T At(int64_t slot) const {
    const size_t w = static_cast<size_t>(slot) / 64;
    const uint64_t lower = bits_[w] & ((uint64_t{1} << (slot % 64)) - 1);
    return values_[before_[w] + static_cast<uint32_t>(__builtin_popcountll(lower))];
  }

 private:
  std::vector<uint64_t> bits_;
  std::vector<uint32_t> before_;  // by word of bits: the values before it
  std::vector<T> values_;
};

struct StoreCheck {
  StoreCheck(const StoreSchema& s, StoreResult& r, bool fullMode)
      : schema(s), result(r), full(fullMode) {}

  const StoreSchema& schema;
  StoreResult& result;
  const bool full;  // the full mode (see above), else the quick one
  std::string dataName;   // CUSTDB._DA (as reports name it)
  std::string indexName;  // CUSTDB._IX
  ReadOnlyFile data;
  ReadOnlyFile index;

  // The data file.
  engine::KeyDescriptor header;  // the data header's fields
  uint32_t slotSize = 0;
  int64_t usedCount = 0;        // UsedCount, 0 when it is out of range
  int64_t slots = 0;            // slots 1..slots exist in the file and in 1..UsedCount
  std::vector<SlotState> state;  // by slot, 0..slots
  // Full mode: by slot, the first 4 bytes as a number.
  std::vector<int32_t> first;
  // Quick mode, in place of first and noteLength: the first 4 bytes of the
  // slots that hold no live record (in a chained store only of those whose
  // first byte is not the continuation marker: the others are read again
  // should the free chain reach one), and the note length of a chained
  // store's live heads.
  SparseBySlot<int32_t> otherFirst;
  SparseBySlot<uint16_t> notes;
  // Chained: by slot, the section's next field and its count (read through
  // Next and Count). In the quick mode, in a file of fewer than
  // kPackedSlots slots, both are kept in one word, sections (the next field
  // above kCountBits, the count below); a slot whose next field is no slot
  // of the file or whose count needs more bits has kUnfitCount there and
  // both in unfit (in slot order). Else in next and count.
  std::vector<int32_t> next;
  std::vector<uint16_t> count;
  static constexpr int kCountBits = 9;
  static constexpr uint32_t kUnfitCount = (uint32_t{1} << kCountBits) - 1;
  static constexpr int64_t kPackedSlots = int64_t{1} << (32 - kCountBits);
  struct UnfitSection {
    int64_t slot = 0;
    int32_t next = 0;
    uint16_t count = 0;
  };
  std::vector<uint32_t> sections;
  std::vector<UnfitSection> unfit;
  int32_t Next(int64_t slot) const;
  uint16_t Count(int64_t slot) const;
  std::vector<uint16_t> noteLength;  // chained with a stored length: by live head, the
                                     // 16-bit length field as the head holds it
  bool freeChainWhole = true;    // the free chain was followed to its end
  // Quick mode: something was met that only the full mode keeps the state
  // to word (a section reached twice, the free chain reaching a live
  // record): the quick mode cannot find the store sound.
  bool quickUnsure = false;

  std::vector<KeyState> keys;  // keys[k - 1]

  // Adds a problem of the store (also from the quick mode's walks, which
  // run side by side).
  void Report(ProblemKind kind, int key, int64_t slot, int64_t page, std::string text) {
    const std::lock_guard<std::mutex> hold(reportLock);
    result.Add(Problem{kind, key, slot, page, std::move(text)});
  }
  std::mutex reportLock;
  // Slot n's bytes (slotSize of them) into *bytes; false when it cannot be read.
  bool ReadSlot(int64_t n, std::vector<uint8_t>* bytes) const;
  // The key k of the record whose head is slot n as the rebuild stores it
  // (cut to 40 characters and at a zero byte), or "" with *ok false.
  std::string StoredKeyOf(int64_t n, int k, bool* ok) const;
};

// The key as the engine stores it: the builder's text cut to 40
// characters and at its first zero byte.
std::string StoredKey(const StoreSchema& schema, const uint8_t* record, int k);
// The hash of a stored key's characters.
uint64_t KeyHash(const uint8_t* text, size_t length);
// The hash of key k of a record as the engine stores it (as StoredKey
// builds it).
uint64_t StoredKeyHash(const StoreSchema& schema, const uint8_t* record, int k);

// The count of the store's rebuild report into result.report (only read;
// a report is no part of the store's soundness).
void CountReportEntries(const std::string& directory, const StoreSchema& schema,
                        StoreResult& result);

// The steps, in order. Each reports what it finds; false when the check
// cannot go on (the store is then marked not checked).
bool CheckDataFile(StoreCheck& c);
void CheckIndexFile(StoreCheck& c);
void MatchRecordsToKeys(StoreCheck& c);
// Quick mode: whether what it found makes the store sound without the full mode.
bool QuickCheckSound(const StoreCheck& c);

}  // namespace storecheck
