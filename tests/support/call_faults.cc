// Faults in every kind of file call (see call_faults.h).
#include "tests/support/call_faults.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace test_support {

namespace {

using platform::IoSeam;

// The armed fault, program-wide while a ScopedFileCallFault lives.
struct ArmedFault {
  bool armed = false;
  FileCall call = FileCall::kOpen;
  // Matching calls still to let through before the fault; it drops to -1 on the call that fires,
  // and a negative value never fires.
  int64_t remaining = -1;
  bool persistent = false;
  bool fired = false;
  int error = platform::kDosGeneralFailure;
  // Path of a file created when the fault first fires; empty means none is made.
  std::string marker;
  platform::DosCallTable wrapped{};
};
ArmedFault Armed;

// The one table behind AllFileCalls and the name lookups, so its order is the order tests see. A
// kind left out here would be skipped by AllFileCalls and named "?".
const std::vector<std::pair<FileCall, const char*>>& Names() {
  static const std::vector<std::pair<FileCall, const char*>> names = {
      {FileCall::kOpen, "open"},         {FileCall::kCreate, "create"},
      {FileCall::kClose, "close"},       {FileCall::kRemove, "remove"},
      {FileCall::kRename, "rename"},     {FileCall::kExists, "exists"},
      {FileCall::kDuplicate, "duplicate"}, {FileCall::kCommit, "commit"},
      {FileCall::kSyncDirectory, "sync"}, {FileCall::kSeek, "seek"},
      {FileCall::kRead, "read"},         {FileCall::kShortRead, "short-read"},
      {FileCall::kZeroRead, "zero-read"}, {FileCall::kWrite, "write"},
      {FileCall::kStat, "stat"},
  };
  return names;
}

// Whether this call of the given kind is the one (or one of those) to fault.
bool FaultNow(FileCall call) {
  // A call of another kind leaves the countdown alone, so the count is per kind.
  if (!Armed.armed || Armed.call != call) return false;
  if (Armed.fired && Armed.persistent) return true;
  if (Armed.fired || Armed.remaining < 0) return false;
  // With a count of 2, the first two matching calls take it to 1 and 0 and pass, and the third
  // finds 0 and fires. A count of 0 fires on the first.
  if (Armed.remaining-- > 0) return false;
  Armed.fired = true;
  if (!Armed.marker.empty()) {
    // Calls the system directly rather than through the replaced table, so making the marker
    // neither counts as a call nor meets the fault. The file is there before the faulted call
    // returns.
    const int fd = ::open(Armed.marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) ::close(fd);
  }
  return true;
}

int FaultyOpen(const char* name, uint8_t mode, int16_t* handle) {
  // A faulted call returns before the real one is made, so nothing is opened and the handle is not
  // written.
  if (FaultNow(FileCall::kOpen)) return Armed.error;
  return Armed.wrapped.open(name, mode, handle);
}
int FaultyCreate(const char* name, int16_t* handle) {
  if (FaultNow(FileCall::kCreate)) return Armed.error;
  return Armed.wrapped.create(name, handle);
}
int FaultyClose(int16_t handle) {
  // On a fault the wrapped close is not called, so the handle stays open underneath.
  if (FaultNow(FileCall::kClose)) return Armed.error;
  return Armed.wrapped.close(handle);
}
int FaultyRemove(const char* name) {
  if (FaultNow(FileCall::kRemove)) return Armed.error;
  return Armed.wrapped.remove(name);
}
int FaultyRename(const char* from, const char* to) {
  if (FaultNow(FileCall::kRename)) return Armed.error;
  return Armed.wrapped.rename(from, to);
}
int FaultyGetAttributes(const char* name, uint16_t* attributes) {
  if (FaultNow(FileCall::kExists)) return Armed.error;
  return Armed.wrapped.getAttributes(name, attributes);
}
int FaultyDuplicate(int16_t handle, int16_t* copy) {
  if (FaultNow(FileCall::kDuplicate)) return Armed.error;
  return Armed.wrapped.duplicate(handle, copy);
}
int FaultyCommit(int16_t handle) {
  if (FaultNow(FileCall::kCommit)) return Armed.error;
  return Armed.wrapped.commit(handle);
}
int FaultySyncDirectory(const char* name) {
  if (FaultNow(FileCall::kSyncDirectory)) return Armed.error;
  return Armed.wrapped.syncDirectory(name);
}

// Seeks, reads, writes and the look at a file just opened, at the transfer
// seam. A short read is a read the host answers in pieces of half the bytes
// asked (at least one); a zero read is one it answers with no byte.
int FaultyTransfer(IoSeam::Call kind, int16_t, uint16_t count) {
  // Clears the limit left by an earlier short read, so that it shapes one read only.
  platform::Seam.hostPieceLimit = 0;
  switch (kind) {
    case IoSeam::Call::kSeek:
      return FaultNow(FileCall::kSeek) ? Armed.error : platform::kDosOk;
    case IoSeam::Call::kWrite:
      return FaultNow(FileCall::kWrite) ? Armed.error : platform::kDosOk;
    case IoSeam::Call::kStat:
      return FaultNow(FileCall::kStat) ? Armed.error : platform::kDosOk;
    case IoSeam::Call::kRead:
      if (FaultNow(FileCall::kRead)) return Armed.error;
      // The size is tested first, so a read of no bytes does not use up the countdown.
      if (count >= 1 && FaultNow(FileCall::kZeroRead)) return IoSeam::kNothingRead;
      // Only a read of two bytes or more can come up short.
      if (count >= 2 && FaultNow(FileCall::kShortRead)) {
        // Half rounded down: 5 bytes asked gives pieces of 2, and 2 bytes gives pieces of 1.
        platform::Seam.hostPieceLimit = static_cast<uint16_t>(count / 2);
      }
      return platform::kDosOk;
  }
  return platform::kDosOk;
}

}  // namespace

const std::vector<FileCall>& AllFileCalls() {
  static const std::vector<FileCall> calls = [] {
    std::vector<FileCall> all;
    for (const auto& [call, name] : Names()) all.push_back(call);
    return all;
  }();
  return calls;
}

std::string FileCallName(FileCall call) {
  for (const auto& [c, name] : Names()) {
    if (c == call) return name;
  }
  return "?";
}

std::string FileCallTestName(FileCall call) {
  std::string name = FileCallName(call);
  // GoogleTest allows no hyphen in test names, so "short-read" becomes "shortread".
  // FileCallFromName takes only the hyphenated form.
  name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
  return name;
}

// Leaves *call untouched when the name is unknown.
bool FileCallFromName(const std::string& name, FileCall* call) {
  for (const auto& [c, n] : Names()) {
    if (name == n) {
      *call = c;
      return true;
    }
  }
  return false;
}

// One fault may live at a time: a second would save the Faulty functions as the wrapped ones, and
// each would then forward to itself.
ScopedFileCallFault::ScopedFileCallFault(FileCall call, int64_t after, bool persistent, int error,
                                         std::string firedMarker) {
  Armed = ArmedFault{};
  Armed.armed = true;
  Armed.call = call;
  Armed.remaining = after;
  Armed.persistent = persistent;
  Armed.error = error;
  Armed.marker = std::move(firedMarker);
  // Must be saved before the entries below are replaced, since the Faulty functions forward
  // through it and the destructor restores it.
  Armed.wrapped = platform::DosCalls;
  platform::DosCalls.open = FaultyOpen;
  platform::DosCalls.create = FaultyCreate;
  platform::DosCalls.close = FaultyClose;
  platform::DosCalls.remove = FaultyRemove;
  platform::DosCalls.rename = FaultyRename;
  platform::DosCalls.getAttributes = FaultyGetAttributes;
  platform::DosCalls.duplicate = FaultyDuplicate;
  platform::DosCalls.commit = FaultyCommit;
  platform::DosCalls.syncDirectory = FaultySyncDirectory;
  platform::Seam.failCall = FaultyTransfer;
}

ScopedFileCallFault::~ScopedFileCallFault() {
  // The saved table lives in Armed, so it is put back before Armed is reset.
  platform::DosCalls = Armed.wrapped;
  platform::Seam.failCall = nullptr;
  platform::Seam.hostPieceLimit = 0;
  Armed = ArmedFault{};
}

// Ask while the object lives; the destructor clears the flag.
bool ScopedFileCallFault::Fired() const { return Armed.fired; }

}  // namespace test_support
