// Faults in every kind of file call, for countdown loops: the Nth call of
// one kind from now on (0 = the next) fails with a DOS error, or, for short
// reads, is answered by the host in pieces of half the bytes asked, or, for
// zero reads, reads no byte at all (as the OS answers at the end of a file),
// once or for every call of that kind from then on. A stat is the host's
// look at a file just opened or created. The table entries are wrapped
// and seeks, reads and writes are caught at the platform's transfer seam.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_calls.h"

namespace test_support {

enum class FileCall {
  kOpen, kCreate, kClose, kRemove, kRename, kExists, kDuplicate, kCommit, kSyncDirectory,
  kSeek, kRead, kShortRead, kZeroRead, kWrite, kStat,
};
const std::vector<FileCall>& AllFileCalls();
std::string FileCallName(FileCall call);
// The name without its hyphens, as a test's parameter name ("zeroread").
std::string FileCallTestName(FileCall call);
// False for a name that is none of them.
bool FileCallFromName(const std::string& name, FileCall* call);

// Installed for its lifetime (one at a time); the platform-call table it
// found is put back at its end. When firedMarker is not
// empty, a file of that name is made the moment the fault first fires (for
// a fault in a child process that ends on its own terms).
class ScopedFileCallFault {
 public:
  ScopedFileCallFault(FileCall call, int64_t after, bool persistent,
                      int error = platform::kDosGeneralFailure, std::string firedMarker = "");
  ~ScopedFileCallFault();
  ScopedFileCallFault(const ScopedFileCallFault&) = delete;
  ScopedFileCallFault& operator=(const ScopedFileCallFault&) = delete;
  bool Fired() const;
};

}  // namespace test_support
