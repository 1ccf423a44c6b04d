// The date inside an activity key (year, month and day, two characters
// each): the check the activity converter of a rebuild applies and the ISO
// date an export derives from it.
#pragma once

#include <cstdint>

namespace appdb {

// Checks the date inside a 16-character activity key (year at key positions
// 6-7, month 8-9, day 10-11, counted from 0): each part, trimmed of blanks
// and padded on the left with 0 to two characters, must be two decimal
// digits; year 00..99 (1900 + value), month 1..12, day 1..the days of that
// month. When valid, writes the padded parts back and answers true;
// otherwise leaves the key unchanged.
bool CheckActivityDate(uint8_t* key);

}  // namespace appdb
