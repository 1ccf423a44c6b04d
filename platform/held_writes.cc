// Held writes of a file no later run reads before it is finished (see
// held_writes.h).
#include "platform/held_writes.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_calls.h"

namespace platform {

namespace {

constexpr size_t kWriteOutPiece = 1u << 20;  // contiguous writes gathered per call

}  // namespace

bool HeldWrites::StartingAt(int64_t position, Held::iterator* found) const {
  auto it = starts_.find(position);
  if (it == starts_.end()) return false;
  *found = it->second;
  return true;
}

bool HeldWrites::AnyHeldIn(int64_t position, size_t count) const {
  if (count == 0) return false;
  const size_t first = static_cast<size_t>(position >> kAreaShift);
  const size_t last = static_cast<size_t>((position + static_cast<int64_t>(count) - 1) >> kAreaShift);
  for (size_t n = first; n <= last && n / 64 < areas_.size(); ++n) {
    if (areas_[n / 64] >> (n % 64) & 1) return true;
  }
  return false;
}

int HeldWrites::Hold(int64_t position, const uint8_t* bytes, size_t count, bool* diskFull) {
  *diskFull = false;
  if (count == 0) return kDosOk;
  Held::iterator same{};
  const bool known = StartingAt(position, &same);
  if (known && same->second.size() >= count) {
    // Within the held write that starts there: changed in place.
    std::memcpy(same->second.data(), bytes, count);
    return kDosOk;
  }
  const int64_t end = position + static_cast<int64_t>(count);
  // The held writes this one overlaps; all of them meet its range, so they
  // and it cover one stretch, which becomes one held write. One that starts
  // where this one does is the first (held writes never overlap).
  auto first = known ? same : held_.lower_bound(position);
  if (!known && first != held_.begin()) {
    auto previous = std::prev(first);
    if (previous->first + static_cast<int64_t>(previous->second.size()) > position) first = previous;
  }
  auto last = first;
  int64_t start = position;
  int64_t stretchEnd = end;
  size_t replaced = 0;
  for (; last != held_.end() && last->first < end; ++last) {
    start = std::min(start, last->first);
    stretchEnd = std::max(stretchEnd, last->first + static_cast<int64_t>(last->second.size()));
    replaced += last->second.size();
  }
  const size_t size = static_cast<size_t>(stretchEnd - start);
  if (bytes_ - replaced + size > kLimit) {
    const int rc = WriteOut(diskFull);
    if (rc != kDosOk || *diskFull) return rc;
    return Hold(position, bytes, count, diskFull);
  }
  if (first != last && first->first == start && first->second.size() == size) {
    // Within one held write: its bytes are changed in place.
    std::memcpy(first->second.data() + (position - start), bytes, count);
    return kDosOk;
  }
  std::vector<uint8_t> stretch(size);
  for (auto it = first; it != last; ++it) {
    std::memcpy(stretch.data() + (it->first - start), it->second.data(), it->second.size());
  }
  std::memcpy(stretch.data() + (position - start), bytes, count);
  for (auto it = first; it != last; ++it) starts_.erase(it->first);
  held_.erase(first, last);
  starts_[start] = held_.emplace(start, std::move(stretch)).first;
  const size_t lastArea = static_cast<size_t>((stretchEnd - 1) >> kAreaShift);
  if (lastArea / 64 >= areas_.size()) areas_.resize(lastArea / 64 + 1);
  for (size_t n = static_cast<size_t>(start >> kAreaShift); n <= lastArea; ++n) {
    areas_[n / 64] |= uint64_t{1} << (n % 64);
  }
  bytes_ = bytes_ - replaced + size;
  end_ = std::max(end_, stretchEnd);
  return kDosOk;
}

void HeldWrites::Overlay(int64_t position, uint8_t* bytes, size_t count, size_t* moved) const {
  if (held_.empty()) return;
  const bool anyHeld = AnyHeldIn(position, count);
  Held::iterator same{};
  const bool known = anyHeld && StartingAt(position, &same);
  if (known && same->second.size() >= count) {
    // All of the read is in the held write that starts there.
    std::memcpy(bytes, same->second.data(), count);
    *moved = count;
    return;
  }
  const int64_t end = position + static_cast<int64_t>(count);
  // Past the OS's end of the file, the held writes make it longer: what none
  // of them covers there reads as zeros, as after the writes.
  const int64_t osEnd = position + static_cast<int64_t>(*moved);
  const int64_t longer = std::min(end, end_);
  if (longer > osEnd) {
    std::memset(bytes + *moved, 0, static_cast<size_t>(longer - osEnd));
    *moved = static_cast<size_t>(longer - position);
  }
  if (!anyHeld) return;
  // The first held write that may meet the read: the one starting where it
  // does, or the last one starting before it.
  Held::const_iterator it = known ? Held::const_iterator(same) : held_.upper_bound(position);
  if (!known && it != held_.begin()) --it;
  for (; it != held_.end() && it->first < end; ++it) {
    const int64_t from = std::max(position, it->first);
    const int64_t to = std::min(end, it->first + static_cast<int64_t>(it->second.size()));
    if (from < to) {
      std::memcpy(bytes + (from - position), it->second.data() + (from - it->first),
                  static_cast<size_t>(to - from));
    }
  }
}

int HeldWrites::WriteOut(bool* diskFull) {
  *diskFull = false;
  int rc = kDosOk;
  std::vector<uint8_t> piece;
  auto it = held_.begin();
  while (rc == kDosOk && !*diskFull && it != held_.end()) {
    // Contiguous writes, gathered up to one piece.
    const int64_t start = it->first;
    piece.clear();
    while (it != held_.end() && it->first == start + static_cast<int64_t>(piece.size()) &&
           (piece.empty() || piece.size() + it->second.size() <= kWriteOutPiece)) {
      piece.insert(piece.end(), it->second.begin(), it->second.end());
      ++it;
    }
    size_t moved = 0;
    rc = writer_(start, piece.data(), piece.size(), &moved);
    if (moved > 0) osSize_ = std::max(osSize_, start + static_cast<int64_t>(moved));
    if (rc == kDosOk && moved < piece.size()) *diskFull = true;
  }
  held_.clear();
  starts_.clear();
  std::fill(areas_.begin(), areas_.end(), 0);
  bytes_ = 0;
  end_ = 0;
  return rc;
}

}  // namespace platform
