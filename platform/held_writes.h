// Held writes: the bytes of a file that no later run reads before this run
// has finished it (the index file of a store that a rebuild holds marked not
// closed: the next run rebuilds such a file), kept in user space, both the
// writes not yet given to the OS (held) and bytes read before (clean), up
// to a fixed number of bytes. Every other file is written through.
//
// The file is cut into units, the transfers it is made of: rows of a fixed
// size from position 0, each cut at fixed offsets (the page slots of an
// index file's row: a page is read and written at its slot's start), or
// without a layout units of kPlainUnit bytes. A unit is found by its number
// in a hash table; the cache holds whole units, so a transfer of one page is
// one lookup and a copy, with no system call when the cache has its unit.
// The cache's memory, one piece of kLimit bytes, is cut into rooms of one
// size, and a unit takes as many rooms as its length needs (at most
// kMostPieces, not side by side): the room size is chosen from the units'
// lengths so that no kind of unit wastes much room, as the units in use
// while one key's tree is built are all of that key's size.
//
// What reads see: the file as the old sequence of writes would have left
// it. Where the cache has no unit, that is the OS's bytes, and zeros at or
// past the OS's end of the file (writing past the end of a file leaves
// zeros up to the write), up to the file's end as the writes make it. So a
// unit the cache does not hold is known to be all zeros when it starts at
// or past the OS's end (a row the writes filled with zeros), or when its
// bit says so (a unit dropped with only zeros in it, a part of the file the
// OS got only as a gap); neither reading nor writing part of such a unit
// asks the OS, and zeros written over it need no room at all.
//
// Writes reach the OS only in write-outs: all held units in file order,
// contiguous units in one call, the file extended to its end when that is
// past the last of them. Held units a short way apart go in one call too
// when the cache knows every byte between them (units it holds clean, which
// the OS has, and units known to be zeros): those bytes are written over
// with what the file holds there already, so the file is the same, in fewer
// calls. A write-out happens when the held bytes would pass kHeldLimit, and
// before the file is committed, cut or closed. A unit that is written out
// stays in the cache, clean. Room for a unit is made by dropping clean units
// by the clock rule (one used again since the hand last passed stays); as
// held units never pass kHeldLimit, there is always a clean one to drop, so
// a read never writes anything out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// How a held file is cut into units: rows of rowSize bytes from position 0,
// each cut at unitStarts (ascending offsets in the row, the first 0). A
// rowSize of 0: units of HeldWrites::kPlainUnit bytes.
struct HeldLayout {
  uint32_t rowSize = 0;
  std::vector<uint32_t> unitStarts;
};

class HeldWrites {
 public:
  // The OS's side of the file; each answers a DOS error (0 = success).
  struct Host {
    // Reads count bytes at position into to: the bytes read (fewer only at
    // the OS's end of the file).
    std::function<int(int64_t position, uint8_t* to, size_t count, size_t* got)> read;
    // Writes count bytes at position: the bytes the OS took.
    std::function<int(int64_t position, const uint8_t* bytes, size_t count, size_t* moved)> write;
    // Sets the file's length at the OS (it only grows here).
    std::function<int(int64_t size)> resize;
  };

  // The most bytes of rooms for units in the cache, held and clean.
  static constexpr size_t kLimit = 80u << 20;
  // The most rooms a unit takes.
  static constexpr uint32_t kMostPieces = 4;
  // The most bytes of rooms of held units; a write that could pass it
  // writes everything held out first. Most of the rooms: held units
  // are read from the cache as clean ones are, and the fewer the
  // write-outs, the more often a unit is written again before it goes out;
  // the rest leaves clean rooms for the reads between write-outs.
  static constexpr size_t kHeldLimit = 62u << 20;
  static constexpr uint32_t kPlainUnit = 1024;

  // osSize: the file's length at the OS when the holding starts; the limits
  // are kLimit and kHeldLimit but in tests (limit - heldLimit must leave
  // room for a transfer's units).
  HeldWrites(Host host, const HeldLayout& layout, int64_t osSize, size_t limit = kLimit,
             size_t heldLimit = kHeldLimit);
  ~HeldWrites();
  HeldWrites(const HeldWrites&) = delete;
  HeldWrites& operator=(const HeldWrites&) = delete;

  // Reads count bytes at position as the writes left them: *moved fewer
  // only at the end of the file. A failed read of the OS answers its error.
  int Read(int64_t position, uint8_t* bytes, size_t count, size_t* moved);
  // Where the cache holds the count bytes at position in one piece (or, not
  // holding their unit, can load it from the OS): those bytes, valid until
  // the next call of the cache, so that a reader takes them in place. Nil
  // where they are to be read with Read (they pass the file's end or their
  // unit, or are zeros the cache does not hold, or the OS failed: Read
  // answers its error).
  const uint8_t* View(int64_t position, size_t count);
  // Writes count bytes at position into the cache. When the held bytes
  // would pass kHeldLimit everything held is written out first; the answer
  // is that write-out's DOS error, and *diskFull tells one cut short by a
  // full disk (either way this write is not made).
  int Write(int64_t position, const uint8_t* bytes, size_t count, bool* diskFull);
  // Writes every held unit out, in file order, and extends the file at the
  // OS to its end. After a failure the cache is emptied and the file is
  // what the OS has, whatever the answer.
  int WriteOut(bool* diskFull);
  // The OS cut the file to size (after a write-out): the cache starts anew.
  void Cut(int64_t size);
  // Whether the OS lacks anything of the file.
  bool AnythingHeld() const { return heldBytes_ > 0 || osSize_ < end_; }
  // The end of the file the writes give it.
  int64_t end() const { return end_; }

 private:
  struct Unit;
  struct Entry;
  struct Found;
  class Table;

  // The unit that holds position.
  Unit UnitAt(int64_t position) const;
  Unit NextUnit(const Unit& unit) const;
  const Found* Find(uint64_t number) const;
  // Whether the bytes of a unit the cache does not hold are all zeros.
  bool KnownZero(const Unit& unit) const;
  void SetZero(uint64_t number, bool zero);
  // A new entry for the unit, its bytes loaded (unless the caller writes
  // all of them); nil when no room could be made. A failed read of the OS
  // answers its error.
  int Load(const Unit& unit, bool whole, Entry** entry);
  Entry* NewEntry(const Unit& unit);
  // The rooms a unit of length bytes takes.
  uint32_t PiecesOf(uint32_t length) const { return (length + roomSize_ - 1) / roomSize_; }
  // Copies between an entry's rooms (from offset in its unit) and bytes.
  void CopyOut(const Entry& e, size_t offset, uint8_t* to, size_t count) const;
  void CopyIn(Entry& e, size_t offset, const uint8_t* from, size_t count);
  bool EntryAllZero(const Entry& e) const;
  // Reads [position, + count) of the OS, zeros at or past its end.
  int ReadOs(int64_t position, uint8_t* to, size_t count);
  // The next clean entry by the clock rule; false when there is none.
  bool Victim(size_t* index);
  // Drops a clean entry (its unit's zero bit set from its bytes); Forget
  // leaves the bit alone. Either way its room is free.
  void Drop(size_t index);
  void Forget(size_t index);
  // After the OS's end moved from `from` on: the units of the gap the cache
  // does not hold are zeros at the OS too.
  void NoteGrown(int64_t from);
  // Whether a write-out may write [from, to) between two held units: it is
  // short, and every unit of it is in the cache or known to be zeros.
  bool GapKnown(int64_t from, int64_t to) const;
  void Clear();

  Host host_;
  uint32_t rowSize_;
  std::vector<uint32_t> starts_;  // unit offsets in a row, then rowSize_
  uint32_t largestUnit_ = 0;
  uint32_t smallestUnit_ = UINT32_MAX;
  size_t limit_;
  size_t heldLimit_;
  // Rooms of roomSize_ bytes, limit_ bytes of them in one piece of memory
  // (so that rooms given up are taken again whatever the units, and the
  // memory has no holes), taken from the OS as they are first used.
  uint32_t roomSize_ = 0;
  size_t rooms_ = 0;
  size_t roomsTaken_ = 0;  // rooms 0 .. roomsTaken_ - 1 have been used
  std::vector<uint32_t> freeRooms_;
  std::unique_ptr<uint8_t[]> memory_;
  std::vector<uint8_t> scratch_;  // a unit read from the OS for rooms apart
  std::vector<Entry> entries_;
  // Whether each entry was read or written since the clock hand last passed.
  std::vector<uint8_t> used_;
  std::vector<size_t> free_;  // entries without a unit
  std::unique_ptr<Table> table_;
  size_t hand_ = 0;
  size_t heldBytes_ = 0;  // the bytes of the rooms of the held units
  std::vector<uint64_t> zero_;  // bit n: unit n, not in the cache, is all zeros
  int64_t osSize_;
  int64_t end_;
};

}  // namespace platform
