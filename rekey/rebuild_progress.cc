// What the running rebuild has done so far (see rebuild_progress.h).
#include "rekey/rebuild_progress.h"

#include <sys/stat.h>

#include "appdb/rebuild_files.h"
#include "engine/dos_file.h"
#include "platform/dos_calls.h"

namespace rekey {

RebuildProgress Progress;
void (*RebuildProgressObserver)() = nullptr;

void StartRebuildProgress(std::string_view storeName, int keyCount) {
  std::string data;
  std::string index;
  engine::SplitNames(storeName, &data, &index);
  Progress = RebuildProgress{};
  Progress.store = data;
  Progress.report = engine::ForceExtension(data, appdb::kReportExtension);
  Progress.keyCount = keyCount;
}

void StartCopyProgress(std::string_view aside, uint32_t slotLength) {
  Progress.phase = RebuildPhase::kCopy;
  Progress.started = true;
  Progress.done = 0;
  // Slots after the header slot; read from the host, so that the rebuild's
  // own calls stay as they are.
  struct stat st;
  const std::string path = platform::HostPath(std::string(aside).c_str());
  Progress.total = 0;
  if (slotLength > 0 && ::stat(path.c_str(), &st) == 0 &&
      static_cast<uint64_t>(st.st_size) >= slotLength) {
    Progress.total = static_cast<int64_t>(st.st_size / slotLength) - 1;
  }
  StepProgress(0);
}

void StartKeyProgress(int k, int64_t records) {
  Progress.phase = RebuildPhase::kKeys;
  Progress.key = k;
  Progress.total = records;
  StepProgress(0);
}

}  // namespace rekey
