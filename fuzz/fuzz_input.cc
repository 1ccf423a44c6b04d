// Splitting a fuzz input into its pieces and joining them (fuzz_input.h).
#include "fuzz/fuzz_input.h"

#include <algorithm>

namespace fuzz {

// The pieces are views into data, not copies, so data must outlive the returned input.
FuzzInput SplitInput(const uint8_t* data, size_t size, size_t count) {
  FuzzInput input;
  const uint8_t* end = data + size;
  const uint8_t* at = data;
  if (at < end) input.options = *at++;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (static_cast<size_t>(end - at) < kLengthFieldSize) {
      input.pieces.emplace_back();
      // Skipping the one to three stray bytes leaves nothing for the later pieces, so they come
      // out empty too.
      at = end;
      continue;
    }
    const size_t length = size_t{at[0]} | size_t{at[1]} << 8 | size_t{at[2]} << 16 |
                          size_t{at[3]} << 24;
    at += kLengthFieldSize;
    // Length bytes 05 01 00 00 give 261; with 10 bytes left the piece takes those 10 and never
    // runs past end.
    const size_t taken = std::min(length, static_cast<size_t>(end - at));
    input.pieces.emplace_back(at, taken);
    at += taken;
  }
  input.pieces.emplace_back(at, static_cast<size_t>(end - at));
  return input;
}

Bytes JoinInput(uint8_t options, const std::vector<Bytes>& pieces) {
  Bytes out{options};
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i + 1 < pieces.size()) {
      // The last piece gets no length field, as SplitInput hands it whatever is left; the others
      // must fit in 32 bits.
      const uint32_t n = static_cast<uint32_t>(pieces[i].size());
      for (size_t b = 0; b < kLengthFieldSize; ++b) out.push_back(static_cast<uint8_t>(n >> 8 * b));
    }
    out.insert(out.end(), pieces[i].begin(), pieces[i].end());
  }
  return out;
}

}  // namespace fuzz
