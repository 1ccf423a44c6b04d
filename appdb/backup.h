// The backup of a data directory's database files, made by a program that is
// about to change them (--backup DIR) before its first write, so that the
// operator can go back: copying the backup's files over the data directory
// (cp DIR/* DATA/) puts every file back as it was.
//
// The backup goes, step by step, through the platform layer's calls (so that
// the tests see and fault every one):
//   1. DIR is an empty directory, or does not exist and its parent is a
//      directory (it is made then, and the parent synced);
//   2. the disk that holds DIR has room for the copies;
//   3. each file of the names that exists in the current directory (the
//      data directory) is copied under its own spelling followed by
//      kUnfinishedCopy, committed and closed;
//   4. each copy is read back and compared with its original, byte for
//      byte;
//   5. each copy is renamed to its original's spelling, and DIR is synced,
//      so that the names of the copies are durable too.
// A run cut short (a kill, a signal, a power loss) leaves copies whose
// names end in kUnfinishedCopy, never a DIR that looks like a whole backup.
// Invariant: when MakeBackup answers ok, every copy is on disk (committed,
// its name synced) and equal to its original. When it fails, the copies it
// made are removed again (DIR, empty, stays), so that a half backup is never
// mistaken for a whole one; the data directory is never written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace appdb {

// The end of the name of a copy not yet checked.
inline constexpr std::string_view kUnfinishedCopy = ".unfinished";

// The files of both databases in a data directory: the data, index,
// journal, set-aside and report files of CUSTDB and ACTDB, and the two fix
// logs, in that order.
std::vector<std::string> DatabaseFileNames();

// Why directory cannot take a backup (step 1 above, nothing made), or ""
// when it can. Only looks.
std::string BackupDirectoryRefusal(const std::string& directory);

struct BackupOutcome {
  bool ok = false;
  std::string why;                 // when not ok: what failed, in words
  std::string directory;           // DIR as given
  std::vector<std::string> files;  // the names copied (ok)
  uint64_t bytes = 0;              // their bytes
};

// Makes the backup of the files of names that exist in the current
// directory into directory (steps 1 to 5).
BackupOutcome MakeBackup(const std::string& directory, const std::vector<std::string>& names);

// The bytes of a file that exists (0 when it does not or cannot be opened).
uint64_t FileBytes(const std::string& name);

}  // namespace appdb
