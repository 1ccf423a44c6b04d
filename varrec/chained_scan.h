// The raw scan of a data file holding chained records: finds the next live
// head after a slot position, reading the file as a plain file (not opened
// as a store), and reads or measures the record whose head it is.
#pragma once

#include <cstdint>

#include "engine/dos_file.h"
#include "engine/record_store.h"

namespace varrec {

// Finds the first head after slot *position in file (slots of s bytes).
// After the last slot: *length = 0 and the status ok. Otherwise reads the
// record's chain, allowing at most most - 1 continuation sections, and sets
// *length; unless lengthOnly, copies the record to destination and moves
// *position to the head. A record of 0 bytes, longer than 65520 bytes, whose
// head holds fewer bytes than its 4-byte status field, with a count larger
// than its section's data area, with too many continuations or with a chain
// that comes back over itself fails with 10415; a link that is negative or
// whose slot would pass 4 GiB (or the end of the file) with 10070. Whenever it
// fails after finding a head it moves *position to the head (*length = 0).
// REQUIRES: destination has room for 65520 bytes unless lengthOnly (it may
// then be nil).
void ScanChainedRecord(engine::DosFile& file, uint16_t s, engine::RecRef* position,
                       bool lengthOnly, uint8_t* destination, uint16_t* length,
                       int most);

}  // namespace varrec
