// The key builders of the two databases: the keys of a customer record
// (CUSTDB) and of an activity record (ACTDB), from the record layouts of
// records.h, as the rebuilds insert them and the check compares them.
//
//   CUSTDB 1  the 6 characters at offset 4, unchanged (trailing blanks kept)
//          2  the 10 characters at offset 10, unchanged
//          3  the 10 characters at offset 20, unchanged
//          4  the 32 characters at offset 51, leading and trailing blanks
//             removed, then in upper case (code page 437 rule)
//   ACTDB  1  the 16 characters at offset 4, unchanged
//          2  the 6 characters at offset 4, then the 26 characters at offset
//             20 in upper case (blanks kept): 32 characters
//   any other key number: a single blank
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace appdb {

std::string BuildCustomerKey(const uint8_t* record, int keyNumber);
std::string BuildActivityKey(const uint8_t* record, int keyNumber);

// The width characters of a record at offset.
std::string_view Field(const uint8_t* record, uint32_t offset, uint32_t width);

}  // namespace appdb
