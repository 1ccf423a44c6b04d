// Every slot of an old data file accounted for (see slot_census.h).
#include "rekey/slot_census.h"

#include <algorithm>

#include "engine/le.h"
#include "engine/status.h"
#include "engine/store_format.h"
#include "varrec/section_layout.h"

namespace rekey {
namespace {

// The slots of the free chain from freeHead among slots 1..first.size()
// (first by slot - 1) that are not marked yet: marked, and counted.
int64_t FollowFreeChain(int32_t freeHead, const std::vector<int32_t>& first,
                        std::vector<uint8_t>& marked) {
  const auto slots = static_cast<int64_t>(first.size());
  int64_t free = 0;
  // Invariant: every step marks a slot not marked before, so the walk ends
  // within the slot count.
  for (int32_t at = freeHead; at != engine::kEndOfChain;) {
    if (at < 1 || at > slots) break;
    const auto i = static_cast<size_t>(at - 1);
    if (marked[i] != 0 || first[i] == 0) break;
    marked[i] = 1;
    ++free;
    at = first[i];
  }
  return free;
}

// The slots not marked: counted, and the first of them listed.
void CountUnmarked(const std::vector<uint8_t>& marked, SlotCounts* c) {
  for (size_t i = 0; i < marked.size(); ++i) {
    if (marked[i] != 0) continue;
    ++c->notARecord;
    if (c->firstNotARecord.size() < kListedSlots) {
      c->firstNotARecord.push_back(static_cast<int64_t>(i) + 1);
    }
  }
}

}  // namespace

void FixedSlotCensus::Note(const uint8_t* slot, bool rejected) {
  const int32_t first = engine::GetI32(slot);
  first_.push_back(first);
  counted_.push_back(rejected || first == 0 ? 1 : 0);
}

SlotCounts FixedSlotCensus::Count(int32_t freeHead) const {
  SlotCounts c;
  c.slots = static_cast<int64_t>(first_.size());
  std::vector<uint8_t> marked = counted_;
  c.free = FollowFreeChain(freeHead, first_, marked);
  CountUnmarked(marked, &c);
  return c;
}

bool CountChainedSlots(engine::DosFile& file, uint32_t s,
                       const std::vector<engine::RecRef>& heads,
                       const std::vector<engine::RecRef>& unreadable, SlotCounts* counts) {
  *counts = SlotCounts{};
  const uint32_t size = engine::DosFileSize(file);
  if (!engine::EngineOk) return false;
  if (size < s) return true;
  const auto slots = static_cast<int64_t>(size / s) - 1;
  counts->slots = slots;
  uint8_t header[engine::kDataHeaderSize] = {};
  engine::ReadAt(file, 0, engine::kDataHeaderSize, header);
  if (!engine::EngineOk) return false;
  const int32_t freeHead = engine::HeaderFreeHead(header);

  // The first four bytes and the next field of every slot.
  std::vector<int32_t> first(static_cast<size_t>(slots));
  std::vector<int32_t> next(static_cast<size_t>(slots));
  constexpr int64_t kSlotsAtOnce = 128;
  std::vector<uint8_t> block(static_cast<size_t>(kSlotsAtOnce) * s);
  for (int64_t from = 1; from <= slots; from += kSlotsAtOnce) {
    const int64_t n = std::min(kSlotsAtOnce, slots - from + 1);
    engine::ReadAt(file, varrec::SlotOffset(static_cast<engine::RecRef>(from), s),
                   static_cast<uint32_t>(n) * s, block.data());
    if (!engine::EngineOk) return false;
    for (int64_t j = 0; j < n; ++j) {
      const uint8_t* slot = block.data() + j * s;
      first[static_cast<size_t>(from - 1 + j)] = engine::GetI32(slot);
      next[static_cast<size_t>(from - 1 + j)] = varrec::SectionNext(slot, s);
    }
  }

  std::vector<uint8_t> marked(static_cast<size_t>(slots), 0);
  auto mark = [&](engine::RecRef r) {
    if (r < 1 || r > slots || marked[static_cast<size_t>(r - 1)] != 0) return false;
    marked[static_cast<size_t>(r - 1)] = 1;
    return true;
  };
  for (engine::RecRef r : heads) mark(r);
  for (engine::RecRef r : unreadable) mark(r);
  // The sections of the records read. Their chains were read whole, so every
  // link is a slot of the file and no chain comes back over itself; a
  // section two chains share is counted once.
  for (engine::RecRef head : heads) {
    int64_t steps = 0;
    for (engine::RecRef at = next[static_cast<size_t>(head - 1)];
         at >= 1 && at <= slots && steps < slots; at = next[static_cast<size_t>(at - 1)]) {
      ++steps;
      if (mark(at)) ++counts->sections;
    }
  }
  counts->free = FollowFreeChain(freeHead, first, marked);
  CountUnmarked(marked, counts);
  return true;
}

}  // namespace rekey
