// The key builders of the customer and activity rebuilds (see keys.h).
#include "rekey/keys.h"

#include "appdb/records.h"
#include "appdb/trim_blanks.h"
#include "platform/console.h"

namespace rekey {

// Returns a view into record, not a copy: it has no terminator, keeps its blanks and changes with
// the buffer. The caller must ensure that offset + width bytes can be read.
std::string_view Field(const uint8_t* record, uint32_t offset, uint32_t width) {
  return std::string_view(reinterpret_cast<const char*>(record) + offset, width);
}

// Keys 1 to 3 are copied byte for byte at their full field width; only key 4 is trimmed and
// upper-cased. The returned string owns its bytes, so the record buffer may be reused afterwards.
std::string BuildCustomerKey(const uint8_t* record, int keyNumber) {
  switch (keyNumber) {
    case 1:
      return std::string(
          Field(record, appdb::kCustomerNumberOffset, appdb::kCustomerNumberWidth));
    case 2:
      return std::string(Field(record, appdb::kCustomerKey2Offset, appdb::kCustomerKey2Width));
    case 3:
      return std::string(Field(record, appdb::kCustomerKey3Offset, appdb::kCustomerKey3Width));
    case 4:
      return platform::UpCaseString(appdb::TrimBlanks(
          Field(record, appdb::kCustomerKey4Offset, appdb::kCustomerKey4Width)));
    // A single blank, not an empty string, so an unknown key number does not count as an empty
    // key.
    default:
      return " ";
  }
}

std::string BuildActivityKey(const uint8_t* record, int keyNumber) {
  switch (keyNumber) {
    case 1:
      return std::string(Field(record, appdb::kActivityKeyOffset, appdb::kActivityKeyWidth));
    // The customer field keeps its full width, so the text part starts at the same position in
    // every key. Only the text is upper-cased.
    case 2:
      return std::string(
                 Field(record, appdb::kActivityCustomerOffset, appdb::kActivityCustomerWidth)) +
             platform::UpCaseString(Field(record, appdb::kActivityTextOffset,
                                          appdb::kActivityKey2TextWidth));
    default:
      return " ";
  }
}

}  // namespace rekey
