// The data file of a store, read once from front to back: the header
// fields, the NotClosed flag, the rest of the header slot (zero), the file
// size, the free-record chain, slots that are neither live nor free (lost
// sections in a chained store, a note of deleted records left off the free
// chain in a store of fixed records), and in a chained store every live
// head's chain of sections: its head holds the bytes the keys are built
// from, and the record holds all the bytes the length it stores says.
// (A fixed record always holds its keys: the slot size is the schema's.)
// Each live record's keys are built in the same pass (key_match.cc compares
// them with the index). Walks are bounded by the slot count: every step of a
// chain claims a slot that no step claimed before.
#include <algorithm>
#include <cstring>

#include "storecheck/store_check.h"
#include "storecheck/words.h"
#include "storecheck/zero_bytes.h"
#include "engine/le.h"
#include "engine/header_read.h"
#include "varrec/chain_walk.h"
#include "varrec/section_layout.h"

namespace storecheck {

namespace {

// Bytes of the data file read at once (whole slots).
constexpr uint64_t kBlockBytes = uint64_t{1} << 20;

std::string Slot(int64_t n) { return "slot " + Thousands(n); }

// The header fields; false when the file is no data file of this store.
bool CheckHeader(StoreCheck& c) {
  uint8_t bytes[engine::kDataHeaderSize];
  std::string why;
  const int64_t got = c.data.ReadAt(0, bytes, sizeof bytes, &why);
  if (got < 0) {
    c.result.NotChecked(c.dataName + " cannot be read (" + why + ")");
    return false;
  }
  if (got < static_cast<int64_t>(sizeof bytes)) {
    c.result.NotChecked(c.dataName + " is too short for a data file header (" +
                        Counted(got, "byte", "bytes") + ")");
    return false;
  }
  uint8_t keyCount = 0;
  const uint8_t notClosed = engine::TakeDataHeader(bytes, &c.header, &keyCount);
  if (c.header.SlotSize != c.schema.recordLength) {
    c.result.NotChecked(c.dataName + " holds records of " + Thousands(c.header.SlotSize) +
                        " bytes, not the " + Thousands(c.schema.recordLength) + " of " +
                        c.schema.name);
    return false;
  }
  if (keyCount != c.schema.keyCount) {
    c.result.NotChecked(c.dataName + " names " + Counted(keyCount, "key", "keys") + ", not the " +
                        std::to_string(c.schema.keyCount) + " of " + c.schema.name);
    return false;
  }
  c.slotSize = c.header.SlotSize;
  if (notClosed == engine::kNotClosedSet) {
    c.Report(ProblemKind::kNotClosed, 0, 0, 0,
             "data header: the store was not closed (NotClosed byte " + std::to_string(notClosed) +
                 "); a rebuild follows");
  } else if (notClosed != 0) {
    c.Report(ProblemKind::kFlagByte, 0, 0, 0,
             "data header: the NotClosed byte is " + std::to_string(notClosed) +
                 ", neither 0 nor 1 (an open takes the store as not closed)");
  }
  // The rest of the header slot is written zero at creation, never again.
  NonZeroBytes rest;
  if (!FindNonZeroBytes(c.data, engine::kDataHeaderSize, c.slotSize - engine::kDataHeaderSize,
                        &rest, &why)) {
    c.result.NotChecked(c.dataName + " cannot be read (" + why + ")");
    return false;
  }
  if (rest.count > 0) {
    c.Report(ProblemKind::kNotZero, 0, 0, 0,
             "data header: " + NonZeroText(rest, engine::kDataHeaderSize) +
                 "; the header slot after its " + std::to_string(engine::kDataHeaderSize) +
                 " bytes of fields must be zero");
  }
  const engine::KeyDescriptor& h = c.header;
  const uint64_t fileSlots = c.data.size() / c.slotSize;  // slot 0 included
  if (h.UsedCount < 0) {
    c.Report(ProblemKind::kDataHeader, 0, 0, 0,
             "data header: UsedCount " + Thousands(h.UsedCount) + " is below 0");
    c.usedCount = 0;
    c.slots = fileSlots > 0 ? static_cast<int64_t>(fileSlots - 1) : 0;
  } else {
    c.usedCount = h.UsedCount;
    if (h.FreeCount < 0 || h.FreeCount > h.UsedCount) {
      c.Report(ProblemKind::kDataHeader, 0, 0, 0,
               "data header: FreeCount " + Thousands(h.FreeCount) + " is outside 0.." +
                   Thousands(h.UsedCount));
    }
    const uint64_t wanted = (static_cast<uint64_t>(h.UsedCount) + 1) * c.slotSize;
    if (wanted != c.data.size()) {
      c.Report(ProblemKind::kDataSize, 0, 0, 0,
               "the data file is " + Counted(static_cast<int64_t>(c.data.size()), "byte", "bytes") +
                   "; UsedCount " + Thousands(h.UsedCount) + " needs " + Thousands(wanted) + " (" +
                   Thousands(h.UsedCount + int64_t{1}) + " slots of " + Thousands(c.slotSize) +
                   " bytes)");
    }
    const int64_t present = fileSlots > 0 ? static_cast<int64_t>(fileSlots - 1) : 0;
    c.slots = std::min<int64_t>(h.UsedCount, present);
  }
  return true;
}

// Reads slots 1..slots once, in file order: the first four bytes of each,
// a chained store's count and next fields, and the keys of live records.
bool ReadSlots(StoreCheck& c) {
  const uint32_t s = c.slotSize;
  const auto n = static_cast<size_t>(c.slots) + 1;
  c.state.assign(n, SlotState::kOther);
  if (c.full) {
    c.first.assign(n, 0);
  } else {
    c.otherFirst.Reset(n);
    c.notes.Reset(n);
  }
  if (c.schema.chained) {
    if (c.full || c.slots >= StoreCheck::kPackedSlots) {
      c.next.assign(n, 0);
      c.count.assign(n, 0);
    } else {
      c.sections.assign(n, 0);
    }
    if (c.schema.fixedLength > 0 && c.full) c.noteLength.assign(n, 0);
  }
  c.keys.assign(static_cast<size_t>(c.schema.keyCount), KeyState{});
  if (c.full) {
    for (KeyState& k : c.keys) k.hashes.assign(n, 0);
  }

  const uint64_t perBlock = std::max<uint64_t>(1, kBlockBytes / s);
  std::vector<uint8_t> block(perBlock * s);
  for (int64_t from = 1; from <= c.slots; from += static_cast<int64_t>(perBlock)) {
    const int64_t upto = std::min<int64_t>(c.slots, from + static_cast<int64_t>(perBlock) - 1);
    const uint64_t bytes = static_cast<uint64_t>(upto - from + 1) * s;
    std::string why;
    const int64_t got = c.data.ReadAt(static_cast<uint64_t>(from) * s, block.data(), bytes, &why);
    if (got < 0) {
      c.result.NotChecked(c.dataName + " cannot be read (" + why + ")");
      return false;
    }
    if (static_cast<uint64_t>(got) < bytes) {
      c.result.NotChecked(c.dataName + " changed while it was read");
      return false;
    }
    for (int64_t slot = from; slot <= upto; ++slot) {
      const uint8_t* p = block.data() + static_cast<uint64_t>(slot - from) * s;
      const auto i = static_cast<size_t>(slot);
      const int32_t first = engine::GetI32(p);
      if (c.full) {
        c.first[i] = first;
      } else if (first != 0 && !(c.schema.chained &&
                                 (first & 0xFF) == varrec::kContinuationMarker)) {
        c.otherFirst.Add(slot, first);
      }
      if (c.schema.chained) {
        const int32_t next = varrec::SectionNext(p, s);
        const uint16_t count = varrec::SectionCount(p, s);
        if (c.sections.empty()) {
          c.next[i] = next;
          c.count[i] = count;
        } else if (next >= 0 && next <= c.slots && count < StoreCheck::kUnfitCount) {
          c.sections[i] = (static_cast<uint32_t>(next) << StoreCheck::kCountBits) | count;
        } else {
          c.sections[i] = StoreCheck::kUnfitCount;
          c.unfit.push_back(StoreCheck::UnfitSection{slot, next, count});
        }
      }
      if (first != 0) continue;
      c.state[i] = SlotState::kLive;
      if (c.schema.chained && c.schema.fixedLength > 0) {
        const uint16_t note = engine::GetU16(p + c.schema.noteLengthAt);
        if (c.full) {
          c.noteLength[i] = note;
        } else {
          c.notes.Add(slot, note);
        }
      }
      for (int k = 1; k <= c.schema.keyCount; ++k) {
        KeyState& ks = c.keys[static_cast<size_t>(k - 1)];
        const uint64_t hash = StoredKeyHash(c.schema, p, k);
        if (c.full) {
          ks.hashes[i] = hash;
        } else {
          ks.records.Add(slot, hash);
        }
      }
    }
  }
  c.otherFirst.Seal();
  c.notes.Seal();
  return true;
}

// The first 4 bytes of slot n, which holds no live record, as a number;
// false when the quick mode cannot tell them (a read failed).
bool FirstOf(const StoreCheck& c, int64_t n, int32_t* first) {
  if (c.full) {
    *first = c.first[static_cast<size_t>(n)];
    return true;
  }
  if (c.otherFirst.Has(n)) {
    *first = c.otherFirst.At(n);
    return true;
  }
  uint8_t bytes[4];
  std::string why;
  if (c.data.ReadAt(static_cast<uint64_t>(n) * c.slotSize, bytes, sizeof bytes, &why) != 4) {
    return false;
  }
  *first = engine::GetI32(bytes);
  return true;
}

// The first byte of slot n, which holds no live record; false when the
// quick mode cannot tell it (a read failed). The quick mode's data pass keeps
// the first 4 bytes of every such slot of a chained store but those of a
// continuation section, so a slot without them is one, and nothing is read.
bool MarkerOf(const StoreCheck& c, int64_t n, uint8_t* marker) {
  if (!c.full && c.schema.chained && !c.otherFirst.Has(n)) {
    *marker = varrec::kContinuationMarker;
    return true;
  }
  int32_t first = 0;
  if (!FirstOf(c, n, &first)) return false;
  *marker = static_cast<uint8_t>(first & 0xFF);
  return true;
}

// The free-record chain from the header's FreeHead: every link in
// 1..UsedCount, no slot twice, as many slots as FreeCount.
void CheckFreeChain(StoreCheck& c) {
  int64_t length = 0;
  int64_t from = 0;  // the slot whose link is followed (0: the header)
  int32_t at = c.header.FreeHead;
  while (at != -1) {
    const auto whence = [&] {
      return from == 0 ? std::string("data header: the free chain starts at ")
                       : Slot(from) + " on the free chain links to ";
    };
    if (at < 1 || at > c.usedCount) {
      c.Report(ProblemKind::kFreeChain, 0, from, 0,
               whence() + Thousands(at) + ", outside 1.." + Thousands(c.usedCount));
      c.freeChainWhole = false;
      return;
    }
    if (at > c.slots) {  // past the end of the file: the size is reported
      c.freeChainWhole = false;
      return;
    }
    SlotState& st = c.state[static_cast<size_t>(at)];
    if (!c.full && st == SlotState::kLive) {
      // Its link is 0, reported by the full mode; the quick one keeps no link there.
      c.quickUnsure = true;
      c.freeChainWhole = false;
      return;
    }
    if (st == SlotState::kFree) {
      c.Report(ProblemKind::kFreeChain, 0, at, 0,
               whence() + Slot(at) + " a second time: the chain loops");
      c.freeChainWhole = false;
      return;
    }
    st = SlotState::kFree;  // also a slot whose link is 0, which is no record
    ++length;
    from = at;
    if (!FirstOf(c, at, &at)) {
      c.quickUnsure = true;
      c.freeChainWhole = false;
      return;
    }
  }
  const bool countInRange = c.header.FreeCount >= 0 && c.header.FreeCount <= c.usedCount;
  if (countInRange && length != c.header.FreeCount) {  // else the header is reported
    c.Report(ProblemKind::kFreeChain, 0, 0, 0,
             "the free chain holds " + Counted(length, "slot", "slots") +
                 ", the data header's FreeCount is " + Thousands(c.header.FreeCount));
  }
}

// A record whose chain was followed to its end, waiting for the check of
// its length until every chain is known (a record that shares a section
// with another has no length of its own).
struct WholeChain {
  int64_t head = 0;
  uint64_t total = 0;  // data bytes of its sections
};

// What the chains of the store's records have in common.
struct ChainWalk {
  std::vector<int32_t> owner;     // by slot: the head whose section it is, 0 when none
  std::vector<WholeChain> whole;  // in head order
  std::vector<int64_t> sharing;   // heads of records that share a section
};

void CheckRecordLength(StoreCheck& c, const WholeChain& w);

// A live head's chain: links in range and to continuation sections only,
// no loop, no section of another record, counts within the data areas; a
// head that holds the bytes of the record's keys; a length in 1..65520.
void CheckChain(StoreCheck& c, int64_t head, ChainWalk& walk) {
  const uint32_t s = c.slotSize;
  const auto record = [&] { return "record " + Thousands(head); };
  const uint16_t headCount = c.Count(head);
  uint64_t total = headCount;
  bool countsFit = true;
  if (total > varrec::HeadRoom(s)) {
    c.Report(ProblemKind::kSectionCount, 0, head, 0,
             record() + ": the head section's count " + Thousands(static_cast<int64_t>(total)) +
                 " is beyond its " + Thousands(varrec::HeadRoom(s)) + " data bytes");
    countsFit = false;
  }
  // ended: the chain was followed to its last section.
  const bool ended = varrec::WalkChain(
      static_cast<engine::RecRef>(head), c.Next(head),
      [&](engine::RecRef from, engine::RecRef at, int, engine::RecRef* after) {
        const auto link = [&] {
          return record() + ": " + (from == head ? std::string("its head") : Slot(from)) +
                 " links to ";
        };
        if (at < 1 || at > c.usedCount) {
          c.Report(ProblemKind::kChainLink, 0, head, 0,
                   link() + Thousands(at) + ", outside 1.." + Thousands(c.usedCount));
          return false;
        }
        if (at > c.slots) return false;  // past the end of the file: the size is reported
        const auto i = static_cast<size_t>(at);
        if (!c.full) {
          // A section reached a second time, from this record or another:
          // the full mode, which keeps every section's owner, words it.
          if (c.state[i] == SlotState::kSection) {
            c.quickUnsure = true;
            return false;
          }
        } else if (at == head || walk.owner[i] == head) {
          c.Report(ProblemKind::kChainLoop, 0, head, 0,
                   link() + Slot(at) + " again: the chain loops");
          return false;
        }
        if (c.full && walk.owner[i] != 0) {
          c.Report(ProblemKind::kSharedSection, 0, at, 0,
                   Slot(at) + " is a section of record " + Thousands(walk.owner[i]) + " and of " +
                       record());
          walk.sharing.push_back(walk.owner[i]);
          walk.sharing.push_back(head);
          return false;
        }
        if (c.state[i] == SlotState::kLive) {
          c.Report(ProblemKind::kChainLink, 0, head, 0,
                   link() + Slot(at) + ", the head of another record");
          return false;
        }
        if (c.state[i] == SlotState::kFree) {
          c.Report(ProblemKind::kChainLink, 0, head, 0, link() + Slot(at) + ", a free slot");
          return false;
        }
        uint8_t marker = 0;
        if (!MarkerOf(c, at, &marker)) {
          c.quickUnsure = true;
          return false;
        }
        if (marker != varrec::kContinuationMarker) {
          c.Report(ProblemKind::kChainLink, 0, head, 0,
                   link() + Slot(at) + ", which is no continuation section (first byte " +
                       std::to_string(marker) + ")");
          return false;
        }
        if (c.full) walk.owner[i] = static_cast<int32_t>(head);
        c.state[i] = SlotState::kSection;
        const uint16_t n = c.Count(at);
        if (n > varrec::ContinuationRoom(s)) {
          c.Report(ProblemKind::kSectionCount, 0, at, 0,
                   record() + ": " + Slot(at) + "'s count " + Thousands(n) + " is beyond its " +
                       Thousands(varrec::ContinuationRoom(s)) + " data bytes");
          countsFit = false;
        }
        total += n;
        *after = c.Next(at);
        return true;
      });
  if (ended && (total == 0 || total > varrec::kMaxChainedLength)) {
    c.Report(ProblemKind::kRecordLength, 0, head, 0,
             record() + ": its sections hold " +
                 Counted(static_cast<int64_t>(total), "byte", "bytes") +
                 (total == 0 ? ", an empty record"
                             : ", more than " + Thousands(varrec::kMaxChainedLength)));
    return;
  }
  // The keys are built from the record as the engine reads it: the bytes
  // past a section's count are none of the record's.
  if (headCount < c.schema.keyBytes) {
    c.Report(ProblemKind::kKeyFields, 0, head, 0,
             record() + ": its head section holds " + Counted(headCount, "byte", "bytes") +
                 ", its keys are built from the first " + Thousands(c.schema.keyBytes));
  }
  if (!ended || !countsFit) return;
  if (c.full) {
    walk.whole.push_back(WholeChain{head, total});
  } else if (c.schema.fixedLength > 0 && headCount >= c.schema.keyBytes) {
    // The quick mode meets no section of two records (it would stop), so
    // the length is checked at once (see CheckChains).
    CheckRecordLength(c, WholeChain{head, total});
  }
}

// Byte `at` of the record whose head is `head`, as a chained read puts the
// record together (its chain was followed to its end); false when a slot
// cannot be read or the record is shorter.
bool RecordByte(const StoreCheck& c, int64_t head, uint64_t at, uint8_t* byte) {
  uint64_t start = 0;  // offset in the record of the section's first data byte
  bool found = false;  // byte `at` is in a section
  bool read = false;
  // Whether byte `at` is in the section of this slot; reads it there.
  const auto take = [&](int64_t slot, uint32_t dataAt) {
    const uint16_t n = c.Count(slot);
    if (at >= start + n) {
      start += n;
      return false;
    }
    found = true;
    std::vector<uint8_t> bytes;
    read = c.ReadSlot(slot, &bytes);
    if (read) *byte = bytes[dataAt + (at - start)];
    return true;
  };
  if (!take(head, varrec::kHeadDataOffset)) {
    varrec::WalkChain(static_cast<engine::RecRef>(head), c.Next(head),
                      [&](engine::RecRef, engine::RecRef slot, int, engine::RecRef* after) {
                        if (take(slot, varrec::kContinuationDataOffset)) return false;
                        *after = c.Next(slot);
                        return true;
                      });
  }
  return found && read;
}

// A record of variable length against the length it stores: at least as
// many bytes as its fixed part and its note length say, else its note is
// cut short. Bytes of a chain past that length are none of the record's
// (a rebuild leaves them out), so a longer chain is no damage.
void CheckRecordLength(StoreCheck& c, const WholeChain& w) {
  const auto record = [&] { return "record " + Thousands(w.head); };
  const uint32_t fixed = c.schema.fixedLength;
  const uint32_t at = c.schema.noteLengthAt;
  if (w.total < fixed) {
    c.Report(ProblemKind::kNoteLength, 0, w.head, 0,
             record() + " is shorter than its fixed part: its sections hold " +
                 Counted(static_cast<int64_t>(w.total), "byte", "bytes") + " of the " +
                 std::to_string(fixed) + " that hold its note length");
    return;
  }
  uint32_t note = 0;
  if (c.Count(w.head) >= at + 2) {
    const auto h = static_cast<size_t>(w.head);
    note = c.full ? c.noteLength[h] : c.notes.At(w.head);
  } else {
    uint8_t low = 0, high = 0;
    if (!RecordByte(c, w.head, at, &low) || !RecordByte(c, w.head, at + 1, &high)) return;
    note = low | (uint32_t{high} << 8);
  }
  const uint64_t stored = uint64_t{fixed} + note;
  if (w.total >= stored) return;
  c.Report(ProblemKind::kNoteLength, 0, w.head, 0,
           record() + " is shorter than its stored length: its sections hold " +
               Counted(static_cast<int64_t>(w.total), "byte", "bytes") + ", its note length " +
               Thousands(note) + " makes it " + Thousands(static_cast<int64_t>(stored)));
}

void CheckChains(StoreCheck& c) {
  ChainWalk walk;
  if (c.full) walk.owner.assign(c.state.size(), 0);
  for (int64_t n = 1; n <= c.slots; ++n) {
    if (c.state[static_cast<size_t>(n)] == SlotState::kLive) CheckChain(c, n, walk);
  }
  if (c.schema.fixedLength > 0) {
    std::sort(walk.sharing.begin(), walk.sharing.end());
    for (const WholeChain& w : walk.whole) {
      // A head too short for the keys is reported so already: the bytes
      // of the record after it are not where its layout has them.
      if (c.Count(w.head) < c.schema.keyBytes) continue;
      if (std::binary_search(walk.sharing.begin(), walk.sharing.end(), w.head)) continue;
      CheckRecordLength(c, w);
    }
  }
}

// Slots that no live record uses and that are not free. In a chained store
// such a section is lost space. In a store of fixed records it is a deleted
// record that a rebuild copied over without putting it on the free chain:
// it holds no record and takes no key, so it is counted, not damage.
void CheckLostSlots(StoreCheck& c) {
  if (!c.freeChainWhole) return;  // the slots past a broken link are counted there
  for (int64_t n = 1; n <= c.slots; ++n) {
    if (c.state[static_cast<size_t>(n)] != SlotState::kOther) continue;
    if (!c.schema.chained) {
      ++c.result.deletedSlots;
      continue;
    }
    c.Report(ProblemKind::kLostSlot, 0, n, 0,
             Slot(n) + " is neither a section of a live record nor on the free chain");
  }
}

}  // namespace

bool CheckDataFile(StoreCheck& c) {
  if (!CheckHeader(c) || !ReadSlots(c)) return false;
  CheckFreeChain(c);
  if (c.schema.chained) {
    CheckChains(c);
    c.next = {};
    c.count = {};
    c.sections = {};
    c.unfit = {};
    c.noteLength = {};
  }
  CheckLostSlots(c);
  c.first = {};
  c.otherFirst = {};
  c.notes = {};
  int64_t live = 0;
  for (const SlotState st : c.state) live += st == SlotState::kLive ? 1 : 0;
  c.result.records = live;
  return true;
}

namespace {

const StoreCheck::UnfitSection& UnfitAt(const StoreCheck& c, int64_t slot) {
  return *std::lower_bound(
      c.unfit.begin(), c.unfit.end(), slot,
      [](const StoreCheck::UnfitSection& u, int64_t n) { return u.slot < n; });
}

}  // namespace

int32_t StoreCheck::Next(int64_t slot) const {
  if (sections.empty()) return next[static_cast<size_t>(slot)];
  const uint32_t word = sections[static_cast<size_t>(slot)];
  if ((word & kUnfitCount) == kUnfitCount) return UnfitAt(*this, slot).next;
  return static_cast<int32_t>(word >> kCountBits);
}

uint16_t StoreCheck::Count(int64_t slot) const {
  if (sections.empty()) return count[static_cast<size_t>(slot)];
  const uint32_t word = sections[static_cast<size_t>(slot)];
  if ((word & kUnfitCount) == kUnfitCount) return UnfitAt(*this, slot).count;
  return static_cast<uint16_t>(word & kUnfitCount);
}

bool StoreCheck::ReadSlot(int64_t n, std::vector<uint8_t>* bytes) const {
  bytes->assign(slotSize, 0);
  std::string why;
  return data.ReadAt(static_cast<uint64_t>(n) * slotSize, bytes->data(), slotSize, &why) ==
         static_cast<int64_t>(slotSize);
}

std::string StoreCheck::StoredKeyOf(int64_t n, int k, bool* ok) const {
  std::vector<uint8_t> bytes;
  *ok = ReadSlot(n, &bytes);
  return *ok ? StoredKey(schema, bytes.data(), k) : std::string();
}

}  // namespace storecheck
