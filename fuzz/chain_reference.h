// The reference reading of a chained record that the chained targets hold
// the layer's answers to: straight from the file's bytes, in 64-bit
// arithmetic, by the section layout (a head: data, count at S - 6, next at
// S - 4; a continuation: marker, data, count, next). A record the layer
// read must be one whose every section lies in the file.
#pragma once

#include <cstdint>

#include "fuzz/fuzz_input.h"

namespace fuzz {

struct ReferenceChain {
  bool inFile = false;     // every section of the chain lies within the file
  uint64_t length = 0;     // the sum of the sections' counts
  uint32_t headCount = 0;  // the count of the head section
};

// Follows the chain whose head is slot `head` of a file of s-byte slots,
// until a next field of 0 or until it holds `enough` bytes, at most `most`
// sections in all.
ReferenceChain ReadReferenceChain(Piece file, uint32_t s, int64_t head, uint64_t most,
                                  uint64_t enough);

// How a layer's reading treats what the reference finds.
struct ChainRules {
  bool cut = false;        // a longer record is cut to 65520 bytes (and the
                           // chain not followed further), not refused
  uint32_t leastHead = 0;  // a head with a smaller count is refused
};

// Ends the process with a report (a finding) when a record the layer read
// as `length` bytes from the head at slot `head` is not the reference's.
void ExpectReferenceChain(Piece file, uint32_t s, int64_t head, uint32_t length,
                          ChainRules rules, const char* what);

}  // namespace fuzz
