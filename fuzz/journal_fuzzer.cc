// Fuzz target: a store whose journal file holds damaged images, so that the
// open replays it (rolls back) or refuses it; then the store is walked as
// in the store target. Input pieces (fuzz_input.h): the data file, the
// index file, the journal file. Options: store_walk.h.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_session.h"
#include "fuzz/store_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::FuzzInput input = fuzz::SplitInput(data, size, 3);
  const fuzz::ScratchDirectory scratch;
  fuzz::WriteFile(fuzz::kDataFileName, input.pieces[0]);
  fuzz::WriteFile(fuzz::kIndexFileName, input.pieces[1]);
  fuzz::WriteFile(fuzz::kJournalFileName, input.pieces[2]);
  fuzz::OpenWalkAndClose(input.options, input.pieces[0].size());
  return 0;
}
