// The layout file (--layout FILE): named fields inside the byte ranges the
// record layouts leave uninterpreted, one JSON document:
//
//   {
//     "customers":  [ {"name": "street", "offset": 83, "width": 30, "type": "text"}, ... ],
//     "activities": [ {"name": "amount", "offset": 80, "width": 4, "type": "unsigned"} ]
//   }
//
// Both members are optional; no other member is allowed. Each field has
// exactly the members name (an identifier), offset and width (whole numbers,
// byte offsets in the record) and type: "text" (code page 437 to UTF-8,
// trailing blanks removed), "blob" (the bytes as they are), "unsigned" or
// "signed" (a little-endian number of 1, 2 or 4 bytes).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exchange/table_layout.h"

namespace exchange {

struct LayoutFile {
  std::vector<NamedField> customers;
  std::vector<NamedField> activities;
};

// Parses and checks a layout document. "" on success, otherwise the first
// error ("line 3, column 7: ..." or "customers: field \"x\": ...").
std::string ParseLayout(std::string_view text, LayoutFile* out);

// Reads the file (at most kMaxLayoutFile bytes) and parses it; errors name
// the file.
constexpr size_t kMaxLayoutFile = 1 << 20;
std::string ReadLayoutFile(const std::string& path, LayoutFile* out);

}  // namespace exchange
