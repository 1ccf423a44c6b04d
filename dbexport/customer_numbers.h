// The customer numbers an export has written, kept to find the activities
// whose customer CUSTDB does not hold: a set of 48-bit numbers (a customer
// number's six bytes, big-endian) in a few bytes each. Numbers added in
// ascending order, as the customers are exported in key 1 order, are kept as
// their differences in blocks of kBlock; a number below the last one added
// is kept whole beside them.
#pragma once

#include <cstdint>
#include <vector>

namespace dbexport {

class CustomerNumbers {
 public:
  // Adds a number (a number already held changes nothing).
  void Add(uint64_t number);
  // Makes the numbers added so far searchable (after the last Add).
  void Seal();
  // Whether number was added (after Seal).
  bool Contains(uint64_t number) const;

 private:
  static constexpr int kBlock = 32;
  std::vector<uint64_t> firsts_;  // by block: its first number
  std::vector<uint32_t> starts_;  // by block: where its differences start in bytes_
  std::vector<uint8_t> bytes_;    // each block's differences after its first, 7 bits a byte
  int inBlock_ = 0;               // numbers in the last block
  uint64_t last_ = 0;             // the last number in the blocks
  std::vector<uint64_t> others_;  // numbers added below the last one, sorted by Seal
};

}  // namespace dbexport
