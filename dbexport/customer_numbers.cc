// The set of exported customer numbers (customer_numbers.h).
#include "dbexport/customer_numbers.h"

#include <algorithm>

namespace dbexport {

void CustomerNumbers::Add(uint64_t number) {
  if (!firsts_.empty() && number <= last_) {
    // A smaller number has no unsigned difference from last_, so it goes to others_, duplicates
    // included, until Seal.
    if (number != last_) others_.push_back(number);
    return;
  }
  // Each block's first number is kept whole, so Contains can start decoding there without the
  // blocks before it.
  if (firsts_.empty() || inBlock_ == kBlock) {
    firsts_.push_back(number);
    starts_.push_back(static_cast<uint32_t>(bytes_.size()));
    inBlock_ = 1;
  } else {
    uint64_t difference = number - last_;
    // Low seven bits go first, and a set high bit means more follow: a difference of 300 becomes
    // AC 02.
    while (difference >= 0x80) {
      bytes_.push_back(static_cast<uint8_t>(difference | 0x80));
      difference >>= 7;
    }
    bytes_.push_back(static_cast<uint8_t>(difference));
    ++inBlock_;
  }
  last_ = number;
}

// Contains searches others_ by bisection, which needs the order made here.
void CustomerNumbers::Seal() {
  std::sort(others_.begin(), others_.end());
  others_.erase(std::unique(others_.begin(), others_.end()), others_.end());
  others_.shrink_to_fit();
  bytes_.shrink_to_fit();
  firsts_.shrink_to_fit();
  starts_.shrink_to_fit();
}

bool CustomerNumbers::Contains(uint64_t number) const {
  if (std::binary_search(others_.begin(), others_.end(), number)) return true;
  // The last block whose first number is not above it.
  const auto after = std::upper_bound(firsts_.begin(), firsts_.end(), number);
  if (after == firsts_.begin()) return false;
  const auto block = static_cast<size_t>(after - firsts_.begin()) - 1;
  uint64_t at = firsts_[block];
  size_t p = starts_[block];
  const size_t end = block + 1 < starts_.size() ? starts_[block + 1] : bytes_.size();
  // Sums at most 31 differences and stops once number is reached or passed: in a block of 10 and
  // 310, looking for 200 ends at 310, so false.
  while (at < number && p < end) {
    uint64_t difference = 0;
    int shift = 0;
    uint8_t b = 0;
    do {
      b = bytes_[p++];
      difference |= static_cast<uint64_t>(b & 0x7F) << shift;
      shift += 7;
    } while ((b & 0x80) != 0);
    at += difference;
  }
  return at == number;
}

}  // namespace dbexport
