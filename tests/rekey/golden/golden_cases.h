// The byte-identity cases of the rebuild: a fixed set of damaged data
// directories (made by a deterministic generator, or, for the runs that
// resume an interrupted one, kept as files), each rebuilt by rekey's main
// flow with the page pool in expanded memory (as the program runs) and with
// the 8 heap buffers of a machine without it. Every file the rebuild leaves
// and its exit code are kept in the expected archive; the test rebuilds the
// same inputs and compares every file byte for byte, because the tree shapes
// and the bytes after a page's last item (the pool's write-back history) are
// part of the file format.
//
// Expected archive (tests/rekey/golden/expected.gz, gzip of one stream of
// entries, each a text line and, for F, the file's bytes and a line end):
//   "corvane rebuild golden 1"                   first line
//   "F " key " " size        bytes of a file, then "\n"
//   "S " key " " earlier key  the same bytes as an earlier F entry
//   "E " key " " code         the exit code of a run
// Keys: "<case>/input/<file>" for the kept inputs of a resumed case,
// "<case>/<pool>/<file>" for an output file and "<case>/<pool>" for an exit
// code (pool "ems" or "heap").
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace rekey_golden {

using test_support::Bytes;
using Files = std::map<std::string, Bytes>;  // file name -> bytes

enum class Pool { kEms, kHeap };
inline constexpr Pool kPools[] = {Pool::kEms, Pool::kHeap};
const char* PoolName(Pool pool);

struct Case {
  std::string name;
  bool dataFix = false;
  // The data directory before the run; empty for a resumed case, whose
  // inputs are kept in the archive.
  std::function<Files()> make;
  // A resumed case: the files a run of the case base left when it was
  // ended, as by a power loss, eighths/8 of the way through the writes of
  // one phase (0-3 the customer rebuild's copy, hand-over, keys and close,
  // 4-7 the activity rebuild's).
  std::string base;
  int phase = 0;
  int eighths = 0;
};
const std::vector<Case>& Cases();
const Case* FindCase(const std::string& name);

struct Outcome {
  int exitCode = -1;
  Files files;  // every file of the directory afterwards
};
// Runs program (rekey's test driver, or the built rekey when it is given
// with rekeyProgram) in a fresh directory holding input, answering "y".
Outcome Rebuild(const Files& input, bool dataFix, Pool pool, bool rekeyProgram = false);

// The inputs of a resumed case, made with the build at hand (a run of the
// base case in the EMS pool, ended after its write number).
Files KilledInput(const Case& resumed);

struct Archive {
  std::map<std::string, Bytes> files;
  std::map<std::string, int> exitCodes;
};
std::string InputKey(const std::string& caseName, const std::string& file);
std::string OutputKey(const std::string& caseName, Pool pool, const std::string& file = "");
// False, with a reason, when the archive cannot be read or is not one.
bool ReadArchive(const std::string& path, Archive* archive, std::string* error);
bool WriteArchive(const std::string& path, const Archive& archive);
std::string ArchivePath();  // the expected archive in the source tree

}  // namespace rekey_golden
