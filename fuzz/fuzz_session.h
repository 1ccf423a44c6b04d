// What every fuzz target shares: a private temporary directory that holds
// the files of one input, the emulated heap and the engine started once per
// process, and the check that an input gave back all the heap it took.
#pragma once

#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"

namespace fuzz {

// For its lifetime, the current directory is the process's private
// temporary directory (made by the first one under $TMPDIR, else /dev/shm,
// else /tmp, and removed at exit), emptied on entry; the fuzzer's own
// relative paths (corpus, artifacts) hold again once it is gone.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  int previous_;  // the directory to go back to
};
// Writes bytes as the whole file name in the current directory.
void WriteFile(const std::string& name, Piece bytes);

// Where the engine's page pool lives.
enum class PoolPlace { kConventional, kEms };

// Starts the heap, the engine with its page pool in `place` (with an
// emulated EMS manager and the EMS heap for kEms) and the variable-record
// layer. A call for the place the pool is in does nothing; one for the
// other place shuts the engine down and sets it up there.
void StartEngine(PoolPlace place = PoolPlace::kConventional);

// Ends the process with a report (a finding of the fuzzer) when the heap's
// free memory is not what it was before the input: an operation kept heap
// memory that its failure or its close should have given back.
void ExpectHeapBack(uint32_t before, const char* what);

}  // namespace fuzz
