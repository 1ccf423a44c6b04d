// A small JSON reader for the layout file: the whole grammar (objects,
// arrays, strings with every escape, numbers, true, false, null), with the
// line and column of the first error. Nesting is bounded (kMaxJsonDepth)
// and duplicate object keys are refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

constexpr int kMaxJsonDepth = 32;

struct JsonMember;

struct JsonValue {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = kNull;
  bool boolean = false;
  double number = 0;
  bool integral = false;      // the number was written without fraction or exponent
  int64_t integer = 0;        // its value when integral and in range
  std::string text;           // a string (UTF-8)
  std::vector<JsonValue> items;                           // an array
  std::vector<JsonMember> members;  // an object, in order
  int line = 0;               // where the value starts
  int column = 0;
};

// One member of an object (a struct of its own: a pair would need the value
// type complete where the value type is declared).
struct JsonMember {
  std::string name;
  JsonValue value;
};

// Parses one JSON document (blanks around it allowed). On failure answers
// false with *error "line L, column C: what".
bool ParseJson(std::string_view text, JsonValue* out, std::string* error);

// The kind's name for messages ("an object", "a string", ...).
const char* JsonKindName(JsonValue::Kind kind);

}  // namespace exchange
