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
  bool inFile = false;  // every section of the chain lies within the file
  uint64_t length = 0;  // the sum of the sections' counts
};

// Follows the chain whose head is slot `head` of a file of s-byte slots,
// until a next field of 0, at most `most` sections in all.
ReferenceChain ReadReferenceChain(Piece file, uint32_t s, int64_t head, uint64_t most);

// Ends the process with a report (a finding) when a record the layer read
// as `length` bytes from the head at slot `head` is not the reference's.
// `cut`: the layer cuts a longer record to 65520 bytes (the store read)
// instead of refusing it (the raw scan).
void ExpectReferenceChain(Piece file, uint32_t s, int64_t head, uint32_t length, bool cut,
                          const char* what);

}  // namespace fuzz
