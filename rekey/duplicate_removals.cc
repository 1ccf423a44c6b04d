// The duplicates of a key phase, removed in batches (see duplicate_removals.h).
#include "rekey/duplicate_removals.h"

#include "engine/engine.h"
#include "engine/status.h"
#include "rekey/rebuild_steps.h"

namespace rekey {

bool DuplicateRemovals::LeaveOut(std::string_view key, int k, engine::RecRef r,
                                 const uint8_t* record, uint32_t length) {
  if (!report_.AddDuplicate(key, k, record, length)) return false;
  if (k == 1) {
    batch_[count_++] = r;
    return count_ < batch_.size() || Flush();
  }
  if (!Flush()) return false;
  for (int j = 1; j < k; ++j) {
    engine::RemoveKey(target_, j, r, CutKey(keyBuilder_(record, j)));
  }
  // A record that stayed would get the later keys without key k: its
  // removal failing ends the rebuild (the dump is on disk; the next run
  // repeats the removal).
  remover_(target_, r);
  return engine::EngineOk;
}

bool DuplicateRemovals::Flush() {
  if (!report_.Commit()) {
    count_ = 0;
    return false;
  }
  for (size_t i = 0; i < count_; ++i) {
    remover_(target_, batch_[i]);
    if (!engine::EngineOk) {
      count_ = 0;
      return false;
    }
  }
  count_ = 0;
  return true;
}

}  // namespace rekey
