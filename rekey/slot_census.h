// Every slot of an old data file accounted for: what a rebuild does with the
// slots that are no record it keeps or drops. The counts of a store add up
// to its slots (the whole slots after the header slot; a partial last slot
// is no slot):
//
//   records kept + dropped as duplicates + dropped as unreadable
//     + rejected into the fix log + sections + free + not a record = slots
//
// where, besides the records,
//   sections      (chained) the continuation sections of the records read,
//                 kept, dropped or rejected with them;
//   free          slots on the old file's free chain, followed from the
//                 header's FreeHead through the links in the slots' first
//                 four bytes until a link is -1, outside the file, comes
//                 back to a slot of the chain, or reaches a slot that is a
//                 record (a slot whose first four bytes are 0 is a record to
//                 the rebuild, on the chain or not);
//   not a record  the rest: slots that are neither a record (nor a section
//                 of one) nor on the free chain, such as slots overwritten
//                 with garbage, sections of unreadable records, and deleted
//                 records that an earlier rebuild carried over. A store of
//                 fixed records keeps them (and its free slots) in the new
//                 data file as they were, without keys; a chained store
//                 leaves them out.
// A slot rejected by the data checks counts as rejected whatever it holds.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/dos_file.h"
#include "engine/record_store.h"

namespace rekey {

struct SlotCounts {
  int64_t slots = 0;
  int64_t sections = 0;
  int64_t free = 0;
  int64_t notARecord = 0;
  std::vector<int64_t> firstNotARecord;  // the first kListedSlots of them
};
constexpr size_t kListedSlots = 20;

// The slots of a store of fixed records, noted one by one as the copy
// phase reads them (slots 1, 2, ... in order).
class FixedSlotCensus {
 public:
  // slot: its bytes (the first four are looked at); rejected: the
  // converter left it out.
  void Note(const uint8_t* slot, bool rejected);
  // The counts, the free chain followed from freeHead.
  SlotCounts Count(int32_t freeHead) const;

 private:
  std::vector<int32_t> first_;    // by slot - 1: the first four bytes
  std::vector<uint8_t> counted_;  // by slot - 1: a record or rejected
};

// The slots of a store of chained records of s-byte sections in file (open,
// its slot 0 the header), after the copy phase: heads are the records it
// read (kept, dropped or rejected), unreadable the heads it dumped as not
// readable. Reads the file; false with the status set when a read fails.
bool CountChainedSlots(engine::DosFile& file, uint32_t s,
                       const std::vector<engine::RecRef>& heads,
                       const std::vector<engine::RecRef>& unreadable, SlotCounts* counts);

}  // namespace rekey
