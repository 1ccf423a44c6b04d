// The layout of the customer and activity records, as far as the programs
// read them. Text fields are fixed-width characters without a length byte.
//
// Customer record, 297 bytes, one slot of CUSTDB._DA:
//   offset   width  field
//        0       4  record status: 0 0 0 0 in a live record (free-chain link
//                   of a free slot)
//        4       6  customer number (key 1)
//       10      10  key field 2
//       20      10  key field 3
//       30      21  not interpreted
//       51      32  key field 4 (keyed trimmed and in upper case)
//       83     214  not interpreted
//
// Activity record, 92 + N bytes (at most 9692), a chained record of
// 512-byte sections in ACTDB._DA:
//   offset   width  field
//        0       4  record status: 0 0 0 0 in a live record
//        4      16  activity key (key 1), made of the next five fields
//        4       6    customer number (key 1 of CUSTDB)
//       10       2    year of the activity date, two digits
//       12       2    month, two digits
//       14       2    day, two digits
//       16       4    rest of the activity key
//       20      60  activity text
//       80      10  not interpreted
//       90       2  N, length of the note, unsigned little-endian
//       92       N  the note, at most 9600 bytes
#pragma once

#include <cstdint>

namespace appdb {

constexpr uint32_t kRecordStatusOffset = 0;
constexpr uint32_t kRecordStatusWidth = 4;

constexpr uint32_t kCustomerRecordSize = 297;
constexpr uint32_t kCustomerNumberOffset = 4;
constexpr uint32_t kCustomerNumberWidth = 6;
constexpr uint32_t kCustomerKey2Offset = 10;
constexpr uint32_t kCustomerKey2Width = 10;
constexpr uint32_t kCustomerKey3Offset = 20;
constexpr uint32_t kCustomerKey3Width = 10;
constexpr uint32_t kCustomerKey4Offset = 51;
constexpr uint32_t kCustomerKey4Width = 32;

constexpr uint32_t kActivityHeadSize = 92;
constexpr uint32_t kActivityMaxNote = 9600;
constexpr uint32_t kActivityMaxRecordSize = kActivityHeadSize + kActivityMaxNote;
static_assert(kActivityMaxRecordSize == 9692);
constexpr uint32_t kActivityKeyOffset = 4;
constexpr uint32_t kActivityKeyWidth = 16;
constexpr uint32_t kActivityCustomerOffset = 4;
constexpr uint32_t kActivityCustomerWidth = 6;
constexpr uint32_t kActivityYearOffset = 10;
constexpr uint32_t kActivityMonthOffset = 12;
constexpr uint32_t kActivityDayOffset = 14;
constexpr uint32_t kActivityDateFieldWidth = 2;
constexpr uint32_t kActivityKeyRestOffset = 16;
constexpr uint32_t kActivityKeyRestWidth = 4;
constexpr uint32_t kActivityTextOffset = 20;
constexpr uint32_t kActivityTextWidth = 60;
constexpr uint32_t kActivityNoteLengthOffset = 90;
constexpr uint32_t kActivityNoteOffset = 92;
// Key 2 of ACTDB: the customer number, then this many characters of the
// activity text in upper case.
constexpr uint32_t kActivityKey2TextWidth = 26;

}  // namespace appdb
