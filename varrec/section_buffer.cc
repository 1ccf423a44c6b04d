// The variable-record layer's shared section buffer (section_buffer.h).
#include "varrec/section_buffer.h"

#include "engine/status.h"
#include "platform/heap.h"

namespace varrec {

uint8_t* SectionBuffer = nullptr;
uint16_t SectionBufferSize = 0;

void VarRecUnitStart() {
  SectionBuffer = nullptr;
  SectionBufferSize = 0;
}

bool AllocSectionBuffer(uint16_t size) {
  engine::ResetStatus();
  if (platform::MaxAvail() < size) return false;
  if (size == 0) {
    // The heap hands out no block of 0 bytes; a size of 0 is "no buffer".
    SectionBuffer = nullptr;
    SectionBufferSize = 0;
    return true;
  }
  void* block = platform::GetMem(size);
  if (block == nullptr) return false;
  SectionBuffer = static_cast<uint8_t*>(block);
  SectionBufferSize = size;
  return true;
}

void FreeSectionBuffer() {
  engine::ResetStatus();
  if (SectionBufferSize != 0) {
    platform::FreeMem(SectionBuffer, SectionBufferSize);
    SectionBuffer = nullptr;
    SectionBufferSize = 0;
  }
}

}  // namespace varrec
