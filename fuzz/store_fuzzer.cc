// Fuzz target: a damaged data file and index file opened as a store, every
// record read, every key walked, and (option bit) the store changed.
// Input pieces (fuzz_input.h): the data file, the index file. Options:
// store_walk.h.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_session.h"
#include "fuzz/store_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::FuzzInput input = fuzz::SplitInput(data, size, 2);
  const fuzz::ScratchDirectory scratch;
  fuzz::WriteFile(fuzz::kDataFileName, input.pieces[0]);
  fuzz::WriteFile(fuzz::kIndexFileName, input.pieces[1]);
  fuzz::OpenWalkAndClose(input.options & ~fuzz::kOptionJournal, input.pieces[0].size());
  return 0;
}
