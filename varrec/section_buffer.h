// The variable-record layer's one shared section buffer, taken from the
// emulated heap. Every operation of the layer assembles or receives one
// section at a time in it; its contents carry no meaning from one call to
// the next. It must be at least S bytes for every store it is used with.
#pragma once

#include <cstdint>

namespace varrec {

// Program-wide state of the variable-record layer.
extern uint8_t* SectionBuffer;      // nil when there is no buffer
extern uint16_t SectionBufferSize;  // bytes; 0 = no buffer

// The layer's unit start: the program starts without a section buffer.
void VarRecUnitStart();

// Resets the engine status; when the largest free heap block holds size
// bytes, takes a buffer of that size and returns true; otherwise returns
// false and changes nothing. An existing buffer is not given back: callers
// call FreeSectionBuffer first.
bool AllocSectionBuffer(uint16_t size);

// Resets the engine status and gives the buffer back, if there is one.
void FreeSectionBuffer();

}  // namespace varrec
