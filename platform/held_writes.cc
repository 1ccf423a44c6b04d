// The cache of a held file's units (see held_writes.h): entries found by
// unit number in an open-addressing hash table, each in one or more rooms,
// dropped by the clock rule, and a bit per unit for the units known to be
// all zeros.
#include "platform/held_writes.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_calls.h"

namespace platform {

namespace {

constexpr size_t kWriteOutPiece = 1u << 20;  // contiguous units gathered per call
// The most bytes between two held units that one call writes over (with the
// bytes the OS has there already), instead of making a call of its own.
constexpr int64_t kWriteOutGap = 16u << 10;

bool AllZero(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The size of the rooms for units of the given lengths: the one that wastes
// least, counting each kind of unit alike (the part of its rooms it leaves
// empty), with no unit taking more than `most` rooms. Sizes are multiples of
// 16 bytes.
uint32_t ChooseRoomSize(const std::vector<uint32_t>& lengths, uint32_t most) {
  const uint32_t largest = *std::max_element(lengths.begin(), lengths.end());
  uint32_t best = largest;
  double bestWaste = -1;
  for (uint32_t length : lengths) {
    for (uint32_t m = 1; m <= most; ++m) {
      const uint32_t size = ((length + m - 1) / m + 15) / 16 * 16;
      if ((largest + size - 1) / size > most) continue;
      double waste = 0;
      for (uint32_t l : lengths) {
        waste += static_cast<double>((l + size - 1) / size * size - l) / l;
      }
      if (bestWaste < 0 || waste < bestWaste || (waste == bestWaste && size > best)) {
        best = size;
        bestWaste = waste;
      }
    }
  }
  return best;
}

}  // namespace

// A unit of the file: its number (row by row, unit by unit), where it
// starts, its length and its place in the row.
struct HeldWrites::Unit {
  uint64_t number;
  int64_t start;
  uint32_t length;
  uint32_t slot;
};

// The cache's copy of one unit (start -1: the entry holds none).
struct HeldWrites::Entry {
  int64_t start = -1;
  uint32_t number = 0;
  uint32_t length = 0;
  bool held = false;  // written since the OS last got it
  uint8_t pieces = 0;  // the rooms it takes
  bool together = false;  // its rooms follow one another in memory
  // Its rooms in the cache's memory, in the order of the unit's bytes:
  // bytes [p * room size, (p + 1) * room size) of the unit are in rooms[p].
  uint8_t* rooms[kMostPieces] = {};
};

// Where the cache holds a unit: its entry, and its first bytes (kept here
// too, so that a read within them finds the bytes with one look into the
// table): span bytes at bytes, the whole unit when its rooms are together.
struct HeldWrites::Found {
  uint32_t index;
  uint32_t span;
  uint8_t* bytes;
};

// Unit numbers to entries: linear probing, deletion by moving back the
// entries after a hole, grown at half full.
class HeldWrites::Table {
 public:
  const Found* Find(uint32_t number) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = Home(number);; i = (i + 1) & mask_) {
      if (slots_[i].key == 0) return nullptr;
      if (slots_[i].key == number + 1) return &slots_[i].value;
    }
  }
  void Insert(uint32_t number, Found value) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    size_t i = Home(number);
    while (slots_[i].key != 0) i = (i + 1) & mask_;
    slots_[i] = {number + 1, value};
    ++count_;
  }
  void Erase(uint32_t number) {
    size_t i = Home(number);
    while (slots_[i].key != number + 1) {
      if (slots_[i].key == 0) return;
      i = (i + 1) & mask_;
    }
    // Every later entry of the run whose home is not between the hole and
    // it moves into the hole.
    for (size_t j = (i + 1) & mask_; slots_[j].key != 0; j = (j + 1) & mask_) {
      const size_t home = Home(slots_[j].key - 1);
      const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i].key = 0;
    --count_;
  }
  void Clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    count_ = 0;
  }

 private:
  struct Slot {
    uint32_t key = 0;  // unit number + 1; 0: empty
    Found value{};
  };
  size_t Home(uint32_t number) const {
    return static_cast<size_t>((uint64_t{number} * 0x9E3779B97F4A7C15u) >> shift_);
  }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    const size_t size = old.empty() ? 1024 : 2 * old.size();
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    shift_ = 64;
    for (size_t s = size; s > 1; s >>= 1) --shift_;
    count_ = 0;
    for (const Slot& s : old) {
      if (s.key != 0) Insert(s.key - 1, s.value);
    }
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int shift_ = 64;
  size_t count_ = 0;
};

HeldWrites::HeldWrites(Host host, const HeldLayout& layout, int64_t osSize, size_t limit,
                       size_t heldLimit)
    : host_(std::move(host)),
      limit_(limit),
      heldLimit_(heldLimit),
      table_(std::make_unique<Table>()),
      osSize_(osSize),
      end_(osSize) {
  // A layout whose units are not ascending from 0 within the row, or are
  // so small that their numbers could pass 32 bits, is not used.
  bool usable = layout.rowSize > 0 && !layout.unitStarts.empty() && layout.unitStarts[0] == 0;
  for (size_t s = 0; usable && s < layout.unitStarts.size(); ++s) {
    const uint32_t next =
        s + 1 < layout.unitStarts.size() ? layout.unitStarts[s + 1] : layout.rowSize;
    usable = next >= layout.unitStarts[s] + 2;
  }
  if (usable) {
    rowSize_ = layout.rowSize;
    starts_ = layout.unitStarts;
  } else {
    rowSize_ = kPlainUnit;
    starts_ = {0};
  }
  starts_.push_back(rowSize_);
  std::vector<uint32_t> lengths;
  for (size_t s = 0; s + 1 < starts_.size(); ++s) {
    lengths.push_back(starts_[s + 1] - starts_[s]);
    largestUnit_ = std::max(largestUnit_, lengths.back());
    smallestUnit_ = std::min(smallestUnit_, lengths.back());
  }
  roomSize_ = ChooseRoomSize(lengths, kMostPieces);
  rooms_ = std::max<size_t>(PiecesOf(largestUnit_), limit_ / roomSize_);
}

HeldWrites::~HeldWrites() = default;

HeldWrites::Unit HeldWrites::UnitAt(int64_t position) const {
  const int64_t row = position / rowSize_;
  const uint32_t offset = static_cast<uint32_t>(position - row * rowSize_);
  const uint32_t slot = static_cast<uint32_t>(
      std::upper_bound(starts_.begin(), starts_.end() - 1, offset) - starts_.begin() - 1);
  const uint64_t perRow = starts_.size() - 1;
  return {static_cast<uint64_t>(row) * perRow + slot, row * rowSize_ + starts_[slot],
          starts_[slot + 1] - starts_[slot], slot};
}

HeldWrites::Unit HeldWrites::NextUnit(const Unit& unit) const {
  const uint32_t slot = unit.slot + 2 < starts_.size() ? unit.slot + 1 : 0;
  return {unit.number + 1, unit.start + unit.length, starts_[slot + 1] - starts_[slot], slot};
}

const HeldWrites::Found* HeldWrites::Find(uint64_t number) const {
  return table_->Find(static_cast<uint32_t>(number));
}

bool HeldWrites::KnownZero(const Unit& unit) const {
  if (unit.start >= osSize_) return true;
  const size_t word = static_cast<size_t>(unit.number / 64);
  return word < zero_.size() && (zero_[word] >> (unit.number % 64) & 1) != 0;
}

void HeldWrites::SetZero(uint64_t number, bool zero) {
  const size_t word = static_cast<size_t>(number / 64);
  const uint64_t bit = uint64_t{1} << (number % 64);
  if (word >= zero_.size()) {
    if (!zero) return;
    zero_.resize(word + 1);
  }
  zero_[word] = zero ? zero_[word] | bit : zero_[word] & ~bit;
}

bool HeldWrites::Victim(size_t* index) {
  const size_t count = entries_.size();
  for (size_t step = 0; step <= 2 * count; ++step) {
    if (hand_ >= count) hand_ = 0;
    const Entry& e = entries_[hand_];
    uint8_t& used = used_[hand_++];
    if (e.start < 0 || e.held) continue;
    if (used != 0) {
      used = 0;
      continue;
    }
    *index = hand_ - 1;
    return true;
  }
  return false;
}

void HeldWrites::CopyOut(const Entry& e, size_t offset, uint8_t* to, size_t count) const {
  if (e.together) {
    std::memcpy(to, e.rooms[0] + offset, count);
    return;
  }
  while (count > 0) {
    const size_t piece = offset / roomSize_;
    const size_t at = offset - piece * roomSize_;
    const size_t n = std::min<size_t>(count, roomSize_ - at);
    std::memcpy(to, e.rooms[piece] + at, n);
    to += n;
    offset += n;
    count -= n;
  }
}

void HeldWrites::CopyIn(Entry& e, size_t offset, const uint8_t* from, size_t count) {
  if (e.together) {
    std::memcpy(e.rooms[0] + offset, from, count);
    return;
  }
  while (count > 0) {
    const size_t piece = offset / roomSize_;
    const size_t at = offset - piece * roomSize_;
    const size_t n = std::min<size_t>(count, roomSize_ - at);
    std::memcpy(e.rooms[piece] + at, from, n);
    from += n;
    offset += n;
    count -= n;
  }
}

bool HeldWrites::EntryAllZero(const Entry& e) const {
  for (uint32_t p = 0; p < e.pieces; ++p) {
    const size_t n = std::min<size_t>(roomSize_, e.length - p * roomSize_);
    if (!AllZero(e.rooms[p], n)) return false;
  }
  return true;
}

void HeldWrites::Drop(size_t index) {
  const Entry& e = entries_[index];
  // Clean: the OS has its bytes (zeros past the OS's end).
  SetZero(e.number, EntryAllZero(e));
  Forget(index);
}

void HeldWrites::Forget(size_t index) {
  Entry& e = entries_[index];
  table_->Erase(e.number);
  e.start = -1;
  // Last room first, so that the rooms are taken again in their order.
  for (uint32_t p = e.pieces; p-- > 0;) {
    freeRooms_.push_back(static_cast<uint32_t>((e.rooms[p] - memory_.get()) / roomSize_));
  }
  e.pieces = 0;
  free_.push_back(index);
}

HeldWrites::Entry* HeldWrites::NewEntry(const Unit& unit) {
  const uint32_t pieces = PiecesOf(unit.length);
  // Rooms never used yet first (the OS gives their memory page by page as
  // they are first used), then rooms given up, then rooms of clean units
  // dropped by the clock rule. A unit's rooms are taken together where they
  // can be (new ones, or those of one unit dropped), so that it is read and
  // written in one piece.
  if (memory_ == nullptr) memory_ = std::make_unique_for_overwrite<uint8_t[]>(rooms_ * roomSize_);
  if (freeRooms_.size() < pieces && roomsTaken_ + pieces <= rooms_) {
    for (uint32_t p = pieces; p-- > 0;) {
      freeRooms_.push_back(static_cast<uint32_t>(roomsTaken_ + p));
    }
    roomsTaken_ += pieces;
  }
  while (freeRooms_.size() < pieces) {
    if (roomsTaken_ < rooms_) {
      freeRooms_.push_back(static_cast<uint32_t>(roomsTaken_++));
      continue;
    }
    size_t victim = 0;
    if (!Victim(&victim)) return nullptr;
    Drop(victim);
  }
  if (free_.empty()) {
    entries_.emplace_back();
    used_.push_back(0);
    free_.push_back(entries_.size() - 1);
  }
  const size_t index = free_.back();
  free_.pop_back();
  Entry& e = entries_[index];
  e.start = unit.start;
  e.number = static_cast<uint32_t>(unit.number);
  e.length = unit.length;
  e.held = false;
  e.pieces = static_cast<uint8_t>(pieces);
  e.together = true;
  for (uint32_t p = 0; p < pieces; ++p) {
    e.rooms[p] = memory_.get() + size_t{freeRooms_.back()} * roomSize_;
    freeRooms_.pop_back();
    if (p > 0 && e.rooms[p] != e.rooms[p - 1] + roomSize_) e.together = false;
  }
  used_[index] = 1;
  const uint32_t span = e.together ? e.length : std::min(e.length, roomSize_);
  table_->Insert(e.number, {static_cast<uint32_t>(index), span, e.rooms[0]});
  return &e;
}

int HeldWrites::ReadOs(int64_t position, uint8_t* to, size_t count) {
  size_t got = 0;
  if (position < osSize_) {
    const size_t asked = static_cast<size_t>(std::min<int64_t>(count, osSize_ - position));
    const int rc = host_.read(position, to, asked, &got);
    if (rc != kDosOk) return rc;
  }
  std::memset(to + got, 0, count - got);
  return kDosOk;
}

int HeldWrites::Load(const Unit& unit, bool whole, Entry** entry) {
  *entry = NewEntry(unit);
  if (*entry == nullptr || whole) return kDosOk;
  Entry& e = **entry;
  if (KnownZero(unit)) {
    for (uint32_t p = 0; p < e.pieces; ++p) std::memset(e.rooms[p], 0, roomSize_);
    return kDosOk;
  }
  int rc = kDosOk;
  if (e.together) {
    rc = ReadOs(unit.start, e.rooms[0], unit.length);
  } else {
    scratch_.resize(unit.length);
    rc = ReadOs(unit.start, scratch_.data(), unit.length);
    if (rc == kDosOk) CopyIn(e, 0, scratch_.data(), unit.length);
  }
  if (rc != kDosOk) {
    Forget(static_cast<size_t>(*entry - entries_.data()));
    *entry = nullptr;
  }
  return rc;
}

int HeldWrites::Read(int64_t position, uint8_t* bytes, size_t count, size_t* moved) {
  *moved = 0;
  if (position >= end_) return kDosOk;
  const size_t total = static_cast<size_t>(std::min<int64_t>(count, end_ - position));
  size_t done = 0;
  for (Unit unit = UnitAt(position); done < total; unit = NextUnit(unit)) {
    const int64_t at = position + static_cast<int64_t>(done);
    const size_t offset = static_cast<size_t>(at - unit.start);
    const size_t n = std::min<size_t>(total - done, unit.length - offset);
    const Found* found = Find(unit.number);
    if (found != nullptr) {
      if (offset + n <= found->span) {
        std::memcpy(bytes + done, found->bytes + offset, n);
      } else {
        CopyOut(entries_[found->index], offset, bytes + done, n);
      }
      used_[found->index] = 1;
    } else if (KnownZero(unit)) {
      std::memset(bytes + done, 0, n);
    } else {
      Entry* e = nullptr;
      int rc = Load(unit, false, &e);
      if (rc == kDosOk && e != nullptr) CopyOut(*e, offset, bytes + done, n);
      // No room (never with the limits as they are): from the OS.
      if (rc == kDosOk && e == nullptr) rc = ReadOs(at, bytes + done, n);
      if (rc != kDosOk) return rc;
    }
    done += n;
  }
  *moved = total;
  return kDosOk;
}

const uint8_t* HeldWrites::View(int64_t position, size_t count) {
  if (position < 0 || position >= end_ || static_cast<int64_t>(count) > end_ - position) {
    return nullptr;
  }
  const Unit unit = UnitAt(position);
  const size_t offset = static_cast<size_t>(position - unit.start);
  if (offset + count > unit.length) return nullptr;
  if (const Found* found = Find(unit.number); found != nullptr) {
    if (offset + count > found->span) return nullptr;
    used_[found->index] = 1;
    return found->bytes + offset;
  }
  if (KnownZero(unit)) return nullptr;
  Entry* e = nullptr;
  if (Load(unit, false, &e) != kDosOk || e == nullptr || !e->together) return nullptr;
  return e->rooms[0] + offset;
}

int HeldWrites::Write(int64_t position, const uint8_t* bytes, size_t count, bool* diskFull) {
  *diskFull = false;
  if (count == 0) return kDosOk;
  // Every unit the write touches may become held.
  const size_t touched = count / smallestUnit_ + 2;
  if (heldBytes_ > 0 &&
      heldBytes_ + touched * PiecesOf(largestUnit_) * roomSize_ > heldLimit_) {
    const int rc = WriteOut(diskFull);
    if (rc != kDosOk || *diskFull) return rc;
  }
  size_t done = 0;
  for (Unit unit = UnitAt(position); done < count; unit = NextUnit(unit)) {
    const size_t offset = static_cast<size_t>(position + static_cast<int64_t>(done) - unit.start);
    const size_t n = std::min<size_t>(count - done, unit.length - offset);
    const Found* found = Find(unit.number);
    Entry* e = found == nullptr ? nullptr : &entries_[found->index];
    if (e == nullptr) {
      if (KnownZero(unit) && AllZero(bytes + done, n)) {
        // Zeros over zeros: the file stays as it is (but may grow).
        done += n;
        continue;
      }
      const int rc = Load(unit, n == unit.length, &e);
      if (rc != kDosOk) return rc;
      if (e == nullptr) return kDosGeneralFailure;  // no room: never with the limits as they are
    }
    CopyIn(*e, offset, bytes + done, n);
    used_[static_cast<size_t>(e - entries_.data())] = 1;
    if (!e->held) {
      e->held = true;
      heldBytes_ += size_t{e->pieces} * roomSize_;
    }
    done += n;
  }
  end_ = std::max(end_, position + static_cast<int64_t>(count));
  return kDosOk;
}

int HeldWrites::WriteOut(bool* diskFull) {
  *diskFull = false;
  const int64_t from = osSize_;
  std::vector<size_t> held;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].start >= 0 && entries_[i].held) held.push_back(i);
  }
  std::sort(held.begin(), held.end(),
            [this](size_t a, size_t b) { return entries_[a].start < entries_[b].start; });
  int rc = kDosOk;
  std::vector<uint8_t> piece;
  for (size_t i = 0; i < held.size() && rc == kDosOk && !*diskFull;) {
    // Contiguous units, gathered up to one piece; nothing past the end.
    const Entry& first = entries_[held[i]];
    size_t j = i + 1;
    int64_t runEnd = first.start + first.length;
    while (j < held.size()) {
      const Entry& next = entries_[held[j]];
      const size_t length = static_cast<size_t>(next.start + next.length - first.start);
      if (length > kWriteOutPiece) break;
      if (next.start != runEnd && !GapKnown(runEnd, next.start)) break;
      runEnd = next.start + next.length;
      ++j;
    }
    const size_t count = static_cast<size_t>(std::min(runEnd, end_) - first.start);
    const uint8_t* data = first.rooms[0];
    if (j > i + 1 || !first.together) {
      piece.resize(count);
      // The units between held ones: their cached bytes or their zeros.
      for (Unit unit = UnitAt(first.start); unit.start < runEnd; unit = NextUnit(unit)) {
        const size_t at = static_cast<size_t>(unit.start - first.start);
        const size_t n = std::min<size_t>(unit.length, count - at);
        const Found* found = Find(unit.number);
        if (found != nullptr) {
          CopyOut(entries_[found->index], 0, piece.data() + at, n);
        } else {
          std::memset(piece.data() + at, 0, n);
        }
      }
      data = piece.data();
    }
    size_t moved = 0;
    rc = host_.write(first.start, data, count, &moved);
    if (moved > 0) osSize_ = std::max(osSize_, first.start + static_cast<int64_t>(moved));
    if (rc == kDosOk && moved < count) *diskFull = true;
    i = j;
  }
  if (rc == kDosOk && !*diskFull && osSize_ < end_) {
    rc = host_.resize(end_);
    if (rc == kDosOk) osSize_ = end_;
  }
  if (rc != kDosOk || *diskFull) {
    Clear();
    return rc;
  }
  for (size_t i : held) entries_[i].held = false;
  heldBytes_ = 0;
  NoteGrown(from);
  return kDosOk;
}

bool HeldWrites::GapKnown(int64_t from, int64_t to) const {
  if (to - from > kWriteOutGap) return false;
  for (Unit unit = UnitAt(from); unit.start < to; unit = NextUnit(unit)) {
    if (Find(unit.number) == nullptr && !KnownZero(unit)) return false;
  }
  return true;
}

void HeldWrites::NoteGrown(int64_t from) {
  if (osSize_ <= from) return;
  Unit unit = UnitAt(from);
  if (unit.start < from) unit = NextUnit(unit);
  // (The bit of a unit in the cache is set anew when it is dropped.)
  for (; unit.start < osSize_; unit = NextUnit(unit)) SetZero(unit.number, true);
}

void HeldWrites::Cut(int64_t size) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].start >= 0) Drop(i);
  }
  heldBytes_ = 0;
  osSize_ = size;
  end_ = size;
}

void HeldWrites::Clear() {
  entries_.clear();
  used_.clear();
  free_.clear();
  freeRooms_.clear();
  roomsTaken_ = 0;
  table_->Clear();
  zero_.clear();
  hand_ = 0;
  heldBytes_ = 0;
  end_ = osSize_;
}

}  // namespace platform
