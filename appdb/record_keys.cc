// The key builders of the customer and activity records (see record_keys.h).
#include "appdb/record_keys.h"

#include "appdb/records.h"
#include "appdb/trim_blanks.h"
#include "platform/console.h"

namespace appdb {

// Cuts fixed-width fields out of raw record bytes and turns them into index keys. Field returns a
// view into the record without checking bounds, so the record must hold offset + width bytes and
// outlive the view; the two builders copy what they take into strings of their own.
std::string_view Field(const uint8_t* record, uint32_t offset, uint32_t width) {
  return std::string_view(reinterpret_cast<const char*>(record) + offset, width);
}

std::string BuildCustomerKey(const uint8_t* record, int keyNumber) {
  switch (keyNumber) {
    case 1:
      return std::string(
          Field(record, kCustomerNumberOffset, kCustomerNumberWidth));
    case 2:
      return std::string(Field(record, kCustomerKey2Offset, kCustomerKey2Width));
    case 3:
      return std::string(Field(record, kCustomerKey3Offset, kCustomerKey3Width));
    case 4:
      // Trimming makes this key variable in length, at most 32 characters.
      return platform::UpCaseString(TrimBlanks(
          Field(record, kCustomerKey4Offset, kCustomerKey4Width)));
    default:
      return " ";
  }
}

std::string BuildActivityKey(const uint8_t* record, int keyNumber) {
  switch (keyNumber) {
    case 1:
      return std::string(Field(record, kActivityKeyOffset, kActivityKeyWidth));
    case 2:
      // 6 + 26 = 32 characters, the length FillActivityKeys gives key 2. Activities of one
      // customer whose texts agree in the first 26 characters, ignoring case, share a key, so the
      // index must allow duplicates.
      return std::string(
                 Field(record, kActivityCustomerOffset, kActivityCustomerWidth)) +
             platform::UpCaseString(Field(record, kActivityTextOffset,
                                          kActivityKey2TextWidth));
    default:
      return " ";
  }
}

}  // namespace appdb
