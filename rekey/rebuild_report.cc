// The rebuild report D._MS (layout in rebuild_report.h).
#include "rekey/rebuild_report.h"

#include "appdb/report_entry.h"
#include "engine/status.h"
#include "platform/dos_calls.h"
#include "platform/file_var.h"
#include "platform/io_errors.h"

namespace rekey {
namespace {

using platform::IoErrorOf;

}  // namespace

bool RebuildReport::Failed(int io) {
  engine::Fail(static_cast<int16_t>(engine::kIoErrorBase + io));
  return false;
}

bool RebuildReport::Open() {
  if (opened_) return true;
  int16_t handle = -1;
  int rc = platform::DosCalls.open(name_.c_str(), platform::kOpenReadWrite, &handle);
  if (rc == platform::kDosFileNotFound) {
    rc = platform::DosCalls.create(name_.c_str(), &handle);
    // A new report's name is committed to the directory before any entry
    // is relied on (invariant 2 of rebuild_store.h).
    if (rc == platform::kDosOk) {
      rc = platform::DosCalls.syncDirectory(name_.c_str());
      if (rc != platform::kDosOk) platform::DosCalls.close(handle);
    }
  }
  if (rc != platform::kDosOk) return Failed(IoErrorOf(rc));
  rc = platform::DosSeekRaw(handle, 0, platform::kSeekEnd, nullptr);
  if (rc != platform::kDosOk) {
    platform::DosCalls.close(handle);
    return Failed(IoErrorOf(rc));
  }
  handle_ = handle;
  opened_ = true;
  return true;
}

bool RebuildReport::WriteEntry(std::string entry, bool commit) {
  if (!Open()) return false;
  if (!uncommitted_) {
    int rc = platform::DosSeekRaw(handle_, 0, platform::kSeekCurrent, &committedEnd_);
    if (rc != platform::kDosOk) return Failed(IoErrorOf(rc));
  }
  uncommitted_ = true;
  uint64_t done = 0;
  const int rc = platform::WriteInPieces(handle_, entry.data(), entry.size(), &done);
  if (rc != platform::kDosOk) return CutUncommitted(IoErrorOf(rc));
  if (done < entry.size()) return CutUncommitted(platform::kIoDiskFull);
  return commit ? Commit() : true;
}

bool RebuildReport::Commit() {
  if (!uncommitted_) return true;
  // Invariant 2 of rebuild_store.h: on disk before any of their records go.
  const int rc = platform::DosCalls.commit(handle_);
  if (rc != platform::kDosOk) return CutUncommitted(IoErrorOf(rc));
  uncommitted_ = false;
  return true;
}

bool RebuildReport::CutUncommitted(int io) {
  // Entries are all or nothing: what was written since the last commit is
  // cut off again, so that a later run appends after whole entries (and
  // dumps again the records they were for, which were not removed).
  uncommitted_ = false;
  if (platform::DosSeekRaw(handle_, committedEnd_, platform::kSeekStart, nullptr) ==
      platform::kDosOk) {
    platform::DosWriteRaw(handle_, nullptr, 0, nullptr);
  }
  return Failed(io);
}

bool RebuildReport::AddUnreadable(const uint8_t* bytes, uint32_t count) {
  return WriteEntry(
      appdb::UnreadableEntry(std::string_view(reinterpret_cast<const char*>(bytes), count)),
      true);
}

bool RebuildReport::AddDuplicate(std::string_view key, int keyNumber, const uint8_t* bytes,
                                 uint32_t count) {
  return WriteEntry(appdb::DuplicateEntry(
                        key, keyNumber, std::string_view(reinterpret_cast<const char*>(bytes), count)),
                    false);
}

void RebuildReport::Close() {
  if (!opened_) return;
  opened_ = false;
  uncommitted_ = false;
  platform::DosCalls.close(handle_);  // an error in closing is discarded
  handle_ = -1;
}

}  // namespace rekey
