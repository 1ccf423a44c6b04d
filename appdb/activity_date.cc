// The date check of an activity key (see activity_date.h).
#include "appdb/activity_date.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "appdb/record_keys.h"
#include "appdb/trim_blanks.h"

namespace appdb {

namespace {

// One 2-character part of the date: trimmed, padded with 0 on the left,
// both characters decimal digits.
bool DatePart(const uint8_t* place, char padded[2], int* value) {
  const std::string_view part = appdb::TrimBlanks(Field(place, 0, 2));
  padded[0] = '0';
  padded[1] = '0';
  std::copy(part.begin(), part.end(), padded + (2 - part.size()));
  if (padded[0] < '0' || padded[0] > '9' || padded[1] < '0' || padded[1] > '9') return false;
  *value = (padded[0] - '0') * 10 + (padded[1] - '0');
  return true;
}

int DaysInMonth(int year, int month) {
  switch (month) {
    case 4: case 6: case 9: case 11:
      return 30;
    case 2: {
      const int full = 1900 + year;
      const bool leap = (full % 4 == 0 && full % 100 != 0) || full % 400 == 0;
      return leap ? 29 : 28;
    }
    default:
      return 31;
  }
}

}  // namespace

bool CheckActivityDate(uint8_t* key) {
  // Key positions of year, month and day.
  constexpr uint32_t kYear = 6, kMonth = 8, kDay = 10;
  char year[2], month[2], day[2];
  int y = 0, m = 0, d = 0;
  if (!DatePart(key + kYear, year, &y) || !DatePart(key + kMonth, month, &m) ||
      !DatePart(key + kDay, day, &d)) {
    return false;
  }
  if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  std::memcpy(key + kYear, year, 2);
  std::memcpy(key + kMonth, month, 2);
  std::memcpy(key + kDay, day, 2);
  return true;
}

}  // namespace appdb
