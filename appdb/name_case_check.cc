// The check of the names a program needs against names that differ only in
// case (see name_case_check.h).
#include "appdb/name_case_check.h"

#include <algorithm>

#include "engine/dos_file.h"
#include "platform/console.h"
#include "platform/dos_calls.h"
#include "platform/exit_chain.h"

namespace appdb {

// Collects the file names a program will use and ends the program when the directory holds rival
// spellings of one of them. AddStoreNames builds the list, NamesDifferingInCase looks up the names
// in order and returns the spellings of the first conflict, and RefuseNamesDifferingInCase turns a
// non-empty result into an error line and a halt. The refusal must run before the program changes
// its first file, because its message says nothing was touched.
void AddStoreNames(std::string_view store, std::initializer_list<std::string_view> extensions,
                   bool written, std::vector<NeededName>* names) {
  for (std::string_view extension : extensions) {
    names->push_back(NeededName{engine::ForceExtension(store, extension), written});
  }
}

std::vector<std::string> NamesDifferingInCase(const std::string& directory,
                                              const std::vector<NeededName>& names) {
  std::string prefix;
  if (!directory.empty() && directory != ".") {
    prefix = directory.back() == '/' ? directory : directory + "/";
  }
  for (const NeededName& needed : names) {
    std::vector<std::string> spellings = platform::CaseVariants((prefix + needed.name).c_str());
    if (spellings.size() < 2) continue;
    // The comparison needs the bare file name, so a directory part ending in a backslash or slash
    // is cut off first.
    const size_t cut = needed.name.find_last_of("\\/");
    const std::string own = cut == std::string::npos ? needed.name : needed.name.substr(cut + 1);
    const bool ownSpelling = std::find(spellings.begin(), spellings.end(), own) != spellings.end();
    // With CUSTDB._DA and custdb._da both present, a need for CUSTDB._DA passes if it is only read
    // but is returned as a conflict if it is written.
    if (!needed.written && ownSpelling) continue;
    return spellings;
  }
  return {};
}

std::string NamesDifferingInCaseLine(const std::vector<std::string>& spellings) {
  std::string line = "file names that differ only in case: ";
  for (size_t i = 0; i < spellings.size(); ++i) {
    if (i > 0) line += ", ";
    line += spellings[i];
  }
  return line;
}

void RefuseNamesDifferingInCase(std::string_view program, const std::vector<NeededName>& names) {
  const std::vector<std::string> spellings = NamesDifferingInCase(".", names);
  if (spellings.empty()) return;
  platform::WriteErrorLine(std::string(program) + ": " + NamesDifferingInCaseLine(spellings) +
                           "; nothing was touched");
  platform::Halt(kExitNamesDifferInCase);
}

}  // namespace appdb
