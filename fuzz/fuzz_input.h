// The layout of one fuzz input: the files an operation reads, packed into
// one byte string so that the fuzzer can change any of them.
//
//   offset  width  field
//   0       1      option bits of the target (each target names its own)
//   1       4      length n1 of piece 1, little-endian (cut to what is left)
//   5       n1     piece 1
//   ...            the same for each further piece but the last
//   ...     rest   the last piece: every byte that is left
//
// An input too short for a length field leaves that piece and the later
// ones empty. The seed generator writes inputs with JoinInput.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;
using Piece = std::span<const uint8_t>;

constexpr size_t kLengthFieldSize = 4;

struct FuzzInput {
  uint8_t options = 0;
  std::vector<Piece> pieces;  // always `count` of them
};

// Splits data into count pieces (count >= 1).
FuzzInput SplitInput(const uint8_t* data, size_t size, size_t count);
// The inverse: an input of which SplitInput gives back options and pieces.
Bytes JoinInput(uint8_t options, const std::vector<Bytes>& pieces);

}  // namespace fuzz
