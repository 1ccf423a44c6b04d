// Checks shared by the chained-record operations (section_checks.h).
#include "varrec/section_checks.h"

#include "engine/engine.h"
#include "engine/status.h"
#include "varrec/section_buffer.h"
#include "varrec/section_layout.h"

namespace varrec {

// Both checks fail through the engine status before any section offset is computed, since s - 7
// would wrap round for a tiny s. Removal uses only StoreSectionSize, as it reads next fields
// without the section buffer.
bool SectionFitsBuffer(uint32_t s) {
  if (SectionBuffer == nullptr || s < kMinSectionSize || s > SectionBufferSize) {
    engine::Fail(engine::kVarRecordLayout);
    return false;
  }
  return true;
}

uint32_t StoreSectionSize(engine::RecordStore* store) {
  engine::SharedModeQuery(store);
  if (!engine::EngineOk) return 0;
  const uint32_t s = engine::RecordLength(store);
  if (s < kMinSectionSize) {
    engine::Fail(engine::kVarRecordLayout);
    return 0;
  }
  return s;
}

}  // namespace varrec
