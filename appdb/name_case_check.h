// Names that differ only in case. The DOS file system ignores case, so on
// DOS every spelling of a name is one file; on the host two files can exist
// whose names differ only in case, and a program could then create, rename
// or delete a file that is not the one it looked up (a rebuild would
// overwrite the user's custdb._da beside CUSTDB._DA). Before it touches any
// file a program therefore checks every name it will need; it refuses at
// once, with one line on standard error naming the files and exit code
// kExitNamesDifferInCase, touching nothing, when
//   - a name it creates, renames or deletes has more than one spelling in
//     the directory, or
//   - a name it only reads has several spellings and none is its own.
// One spelling that is not the program's own is the file it means (files
// copied from DOS media are upper case).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace appdb {

constexpr int kExitNamesDifferInCase = 253;

struct NeededName {
  std::string name;
  bool written;  // created, renamed or deleted (else only read)
};

// The names of a store's files that a program needs, one per extension
// (for instance "_DA", "_IX", "_DI"), all written or all only read.
void AddStoreNames(std::string_view store, std::initializer_list<std::string_view> extensions,
                   bool written, std::vector<NeededName>* names);

// The spellings in directory ("" or "." for the current one; the names are
// taken relative to it) of the first name at fault as above, sorted
// byte-wise; empty when no name is at fault. Only reads the directory.
std::vector<std::string> NamesDifferingInCase(const std::string& directory,
                                              const std::vector<NeededName>& names);

// "file names that differ only in case: <spelling>, <spelling>..."
std::string NamesDifferingInCaseLine(const std::vector<std::string>& spellings);

// Refuses as above for the current directory: writes "<program>: file names
// that differ only in case: <spelling>, <spelling>...; nothing was touched"
// on standard error and ends the program with kExitNamesDifferInCase.
// Returns when no name is at fault.
void RefuseNamesDifferingInCase(std::string_view program, const std::vector<NeededName>& names);

}  // namespace appdb
