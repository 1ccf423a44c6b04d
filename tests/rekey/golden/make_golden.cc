// Makes the expected archive of the rebuild byte-identity test from the
// build at hand: every case's inputs (the resumed cases' from a run ended
// part-way), rebuilt twice in each pool to show the outputs do not vary
// from run to run. Run it only from a build whose rebuild output is the
// reference (tests/rekey/golden/make_golden.sh).
// Usage: rekey_golden [archive]   (default: the archive in the source tree)
#include <cstdio>

#include "tests/rekey/golden/golden_cases.h"

int main(int argc, char** argv) {
  using namespace rekey_golden;
  const std::string path = argc > 1 ? argv[1] : ArchivePath();
  Archive archive;
  for (const Case& c : Cases()) {
    Files input;
    if (c.make) {
      input = c.make();
    } else {
      input = KilledInput(c);
      if (input.empty()) {
        std::fprintf(stderr, "%s: the base run has no such phase\n", c.name.c_str());
        return 1;
      }
      for (const auto& [name, bytes] : input) archive.files[InputKey(c.name, name)] = bytes;
    }
    for (const Pool pool : kPools) {
      const Outcome first = Rebuild(input, c.dataFix, pool);
      const Outcome second = Rebuild(input, c.dataFix, pool);
      if (first.files != second.files || first.exitCode != second.exitCode) {
        std::fprintf(stderr, "%s/%s: two runs differ\n", c.name.c_str(), PoolName(pool));
        return 1;
      }
      archive.exitCodes[OutputKey(c.name, pool)] = first.exitCode;
      for (const auto& [name, bytes] : first.files) {
        archive.files[OutputKey(c.name, pool, name)] = bytes;
      }
      std::printf("%-20s %-4s exit %3d, %zu files\n", c.name.c_str(), PoolName(pool),
                  first.exitCode, first.files.size());
    }
  }
  if (!WriteArchive(path, archive)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("written %s\n", path.c_str());
  return 0;
}
