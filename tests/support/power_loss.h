// A power-loss model for crash tests. A kill keeps every byte written; a
// power loss keeps only what was committed, and only the directory entries
// whose directory was synced. The model has two halves:
//
// The recorder, in the process that is to be stopped: InstallPowerLossRecorder
// takes the files of one directory as they are (as durable) and from then on
// appends to a log file outside that directory, before the process goes on,
// every change the program makes there: each write and cut of a file as the
// OS gets it (seen by the transfer seam's onDiskWrite), each create, open,
// duplicate, close, rename and delete, each commit of a file and each sync
// of the directory (through the platform-call table entries, which it
// wraps). The log is
// written with plain write(2) calls, so it is complete whenever the process
// ends.
//
// The model, in the parent after the process ended: PowerLoss reads the log
// and replays it. Every change of a file since its last commit is pending,
// and so is every create, rename and delete since the directory's last sync.
// Everything() is the directory as a kill leaves it (all kept; a test
// compares it with the real directory, which proves that no change went
// past the recorder). After(seed) is one state a power loss at the end could
// leave: seed 0 drops everything pending; any other seed chooses, for each
// pending change on its own, to keep it, drop it or tear it (a write keeps
// only a prefix, up to a sector boundary where the write spans one), and
// for each pending directory entry change to keep it or drop it. Entries
// name files, not contents: a kept rename of a file whose create was
// dropped still gives the file its new name; a kept create over a name
// whose delete was dropped replaces it.
//
// Log records: a type byte, then fields (little-endian; names and byte
// strings with a 32-bit length in front):
//   'B' name bytes          a file as it was at the start
//   'O' handle name         opened;  'N' handle name  created (or truncated)
//   'D' handle copy         duplicated;  'C' handle  closed
//   'W' handle position bytes   a write;  'T' handle position  a cut
//   'K' handle              committed
//   'R' from to             renamed;  'X' name  deleted;  'S'  directory synced
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace test_support {

// Every regular file directly in a directory, by name.
using DirectoryImage = std::map<std::string, Bytes>;
DirectoryImage ReadDirectoryImage(const std::string& dir);
// Makes dir hold exactly these files (others removed).
void WriteDirectoryImage(const std::string& dir, const DirectoryImage& image);

// Starts recording the changes in dir to logPath (made anew). Commits of a
// file whose name ends with lostCommitSuffix (when not empty) answer
// success without committing anything: a commit taken out, for tests that
// show the model notices a missing commit.
void InstallPowerLossRecorder(const std::string& dir, const std::string& logPath,
                              const std::string& lostCommitSuffix = "");
// Stops recording and puts back the platform-call table it found.
void RemovePowerLossRecorder();

class PowerLoss {
 public:
  // Reads and replays the log; a log that does not parse is described by
  // error() (the records read until then count).
  explicit PowerLoss(const std::string& logPath);
  const std::string& error() const { return error_; }

  DirectoryImage Everything() const;
  // One state a power loss could leave; *lost (may be null) gets a line per
  // change dropped or torn.
  DirectoryImage After(uint64_t seed, std::string* lost = nullptr) const;
  // Changes pending: file changes and directory entry changes.
  size_t PendingChanges() const;
  size_t PendingEntries() const { return pendingEntries_.size(); }

 private:
  struct Change {
    bool cut = false;
    int64_t position = 0;
    Bytes data;
  };
  struct File {
    Bytes durable;
    Bytes current;
    std::vector<Change> pending;
  };
  struct EntryChange {
    char type = 0;  // 'N' create, 'R' rename, 'X' delete
    std::string name;
    std::string to;
    size_t file = 0;
  };
  std::vector<File> files_;
  std::map<std::string, size_t> durableNames_;
  std::map<std::string, size_t> names_;
  std::vector<EntryChange> pendingEntries_;
  std::string error_;
};

}  // namespace test_support
