// The headers of a store's files taken from their bytes, read-only: the
// engine's open and journal replay and every reader outside the engine (the
// check, the export) take them the same way. The layout: store_format.h.
#pragma once

#include <cstdint>

#include "engine/index_page.h"
#include "engine/record_store.h"

namespace engine {

// The fields of the 21 bytes of a data header into descriptor d and byte 16
// into *keyCount; answers the NotClosed byte. Reads nothing but the bytes.
uint8_t TakeDataHeader(const uint8_t bytes[kDataHeaderSize], KeyDescriptor* d,
                       uint8_t* keyCount);
// The fields of the 26 bytes of key k's header into descriptor d: the
// counts, the page size (SlotSize), the root, the duplicates flag and the
// entry count.
void TakeKeyHeader(const uint8_t bytes[kKeyHeaderSize], int k, KeyDescriptor* d);
// The key length of a key header's page size read as a 32-bit signed value:
// P - 564 must be a multiple of 62 (else 10121) of a length in 1..40 (else
// 10120). Answers the code, 0 with *length set when the size is sound.
int16_t KeyLengthOfPageSize(uint32_t pageSize, int* length);

}  // namespace engine
