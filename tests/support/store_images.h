// Images of the two files of a newly created, empty record store, written
// by hand from the file formats (never produced by the code under test):
//
//   data file    slot 0 only, record length bytes:
//                  0  FreeHead(4) = -1    4  FreeCount(4) = 0
//                  8  UsedCount(4) = 0   12  record length(4)
//                 16  key count(4)       20  NotClosed(1) = 0, zeros after
//   index file   row 0 only: each key's area of page size bytes, one after
//                the other in key order, begins with its key header:
//                  0  FreeHead(4) = -1    4  FreeCount(4) = 0
//                  8  UsedCount(4) = 0   12  page size(4)
//                 16  RootPage(4) = 0    20  duplicates allowed(1)
//                 21  reserved(1) = 0    22  EntryCount(4) = 0, zeros after
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/files.h"

namespace test_support {

struct KeyLayout {
  uint32_t pageSize;   // 62 * key length + 564
  uint8_t duplicates;  // 0 unique, 1 equal keys allowed
};

Bytes EmptyDataFile(uint32_t recordLength, uint32_t keyCount);
Bytes EmptyIndexFile(const std::vector<KeyLayout>& keys);

}  // namespace test_support
