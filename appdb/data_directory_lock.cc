// The lock of the data directory for a whole run (see data_directory_lock.h).
#include "appdb/data_directory_lock.h"

#include <memory>
#include <string>

#include "appdb/appdb_state.h"
#include "platform/console.h"
#include "platform/dos_calls.h"
#include "platform/exit_chain.h"

namespace appdb {
namespace {

// Program-wide: held until the process ends (Halt never returns, so the
// lock is released by the OS with the process).
platform::DirectoryLock DataDirectoryLock;

}  // namespace

// The lock given back, and the object as at program start.
void state_parts::ReleaseDataDirectoryLock() {
  std::destroy_at(&DataDirectoryLock);
  std::construct_at(&DataDirectoryLock);
}

std::string DirectoryLockRefusal(int rc) {
  return rc == platform::kDosSharingViolation
             ? "the data directory is in use by another program"
             : "the data directory cannot be locked (DOS error " + std::to_string(rc) + ")";
}

void LockDataDirectory(std::string_view program, platform::DirectoryLock::Mode mode,
                       const std::string& directory, int refusedExitCode) {
  const int rc = DataDirectoryLock.Acquire(directory, mode);
  if (rc == platform::kDosOk) return;
  platform::WriteErrorLine(std::string(program) + ": " + DirectoryLockRefusal(rc) +
                           "; nothing was touched");
  platform::Halt(refusedExitCode);
}

}  // namespace appdb
