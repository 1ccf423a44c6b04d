// The JSON reader of json_reader.h: recursive descent over the text with a
// position that knows its line and column.
#include "exchange/json_reader.h"

#include <cstdlib>

namespace exchange {

namespace {

// Turns one JSON text into a tree of JsonValue, looking one character ahead and never going back.
// Document starts the work; Value picks the method for the kind from the first character, and
// Object and Array call Value again for what they hold. The methods share one position, which
// moves only through Advance, so line and column stay in step with it. On success each leaves the
// position just after what it took. A failure stores its message and false goes up through the
// callers, so an instance serves one document.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  bool Document(JsonValue* out) {
    SkipBlanks();
    if (!Value(out, 0)) return false;
    SkipBlanks();
    if (pos_ != text_.size()) return Fail("text after the end of the document");
    return true;
  }

  std::string error() const { return error_; }

 private:
  // Answers false in every case, so a caller can write return Fail(...). The first message is
  // kept, with the position as it stands at the call; a caller that wants another place reported
  // must set line_ and column_ before.
  bool Fail(const std::string& what) {
    if (error_.empty()) {
      error_ = "line " + std::to_string(line_) + ", column " + std::to_string(column_) + ": " +
               what;
    }
    return false;
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  // The zero character at the end matches nothing the grammar asks for, so callers can compare
  // without testing AtEnd first.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  // Must not be called at the end, since it reads text_[pos_]. Columns count bytes: a two-byte
  // UTF-8 character moves the column by 2.
  void Advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    ++pos_;
  }

  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
      Advance();
    }
  }

  bool Literal(std::string_view word) {
    // substr cuts the word short near the end of the text, so "tru" compares unequal and is
    // refused. Nothing has been advanced yet, so the error names the start of the word.
    if (text_.substr(pos_, word.size()) != word) return Fail("unknown word");
    for (size_t i = 0; i < word.size(); ++i) Advance();
    return true;
  }

  bool Value(JsonValue* out, int depth) {
    // Noted before anything is taken, so that later checks of the value can name its place too.
    // Callers skip blanks first.
    out->line = line_;
    out->column = column_;
    if (AtEnd()) return Fail("the document ends where a value should be");
    const char c = Peek();
    if (c == '{' || c == '[') {
      // The outermost value has depth 0 and each container passes on depth + 1, so 32 containers
      // inside each other are read and the 33rd is refused. This bounds the recursion of Value,
      // Object and Array.
      if (depth >= kMaxJsonDepth) return Fail("nested too deeply");
      return c == '{' ? Object(out, depth + 1) : Array(out, depth + 1);
    }
    if (c == '"') {
      out->kind = JsonValue::kString;
      return String(&out->text);
    }
    if (c == 't') {
      out->kind = JsonValue::kBool;
      out->boolean = true;
      return Literal("true");
    }
    if (c == 'f') {
      out->kind = JsonValue::kBool;
      return Literal("false");
    }
    if (c == 'n') {
      out->kind = JsonValue::kNull;
      return Literal("null");
    }
    if (c == '-' || (c >= '0' && c <= '9')) return Number(out);
    return Fail(std::string("unexpected character '") + c + "'");
  }

  bool Object(JsonValue* out, int depth) {
    out->kind = JsonValue::kObject;
    Advance();  // {
    SkipBlanks();
    if (Peek() == '}') {
      Advance();
      return true;
    }
    for (;;) {
      SkipBlanks();
      // Also refuses a comma before the closing brace: after the comma the loop comes back here
      // and finds '}'.
      if (Peek() != '"') return Fail("expected a member name in double quotes");
      std::string name;
      const int line = line_, column = column_;
      if (!String(&name)) return false;
      for (const auto& m : out->members) {
        if (m.name == name) {
          line_ = line;
          column_ = column;
          return Fail("member \"" + name + "\" given twice");
        }
      }
      SkipBlanks();
      if (Peek() != ':') return Fail("expected ':' after a member name");
      Advance();
      SkipBlanks();
      JsonValue v;
      if (!Value(&v, depth)) return false;
      out->members.push_back(JsonMember{std::move(name), std::move(v)});
      SkipBlanks();
      if (Peek() == ',') {
        Advance();
        continue;
      }
      if (Peek() == '}') {
        Advance();
        return true;
      }
      return Fail("expected ',' or '}' in an object");
    }
  }

  bool Array(JsonValue* out, int depth) {
    out->kind = JsonValue::kArray;
    Advance();  // [
    SkipBlanks();
    if (Peek() == ']') {
      Advance();
      return true;
    }
    for (;;) {
      SkipBlanks();
      JsonValue v;
      // After a comma a value must follow: for "[1,]" Value meets ']' and fails.
      if (!Value(&v, depth)) return false;
      out->items.push_back(std::move(v));
      SkipBlanks();
      if (Peek() == ',') {
        Advance();
        continue;
      }
      if (Peek() == ']') {
        Advance();
        return true;
      }
      return Fail("expected ',' or ']' in an array");
    }
  }

  // Takes code points up to 0x10FFFF that are no surrogates; String sees to that. Example: 0x20AC
  // is below 0x10000 and becomes the three bytes E2 82 AC.
  static void AppendUtf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }

  // Exactly four digits, the highest first: "00e9" gives 14 * 16 + 9 = 233. The end of the text
  // fails like any other character that is no hex digit.
  bool Hex4(uint32_t* out) {
    *out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = Peek();
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return Fail("expected four hex digits after \\u");
      *out = *out * 16 + static_cast<uint32_t>(d);
      Advance();
    }
    return true;
  }

  bool String(std::string* out) {
    Advance();  // "
    for (;;) {
      if (AtEnd()) return Fail("the document ends inside a string");
      // Unsigned, so that bytes from 0x80 up (parts of UTF-8 characters) are not taken for control
      // characters below; they are copied as they stand.
      const unsigned char c = static_cast<unsigned char>(Peek());
      if (c == '"') {
        Advance();
        return true;
      }
      if (c < 0x20) return Fail("a control character inside a string");
      if (c != '\\') {
        out->push_back(static_cast<char>(c));
        Advance();
        continue;
      }
      Advance();
      const char e = Peek();
      // Tested before Advance, which must not run at the end of the text.
      if (AtEnd()) return Fail("the document ends inside a string");
      Advance();
      switch (e) {
        case '"': out->push_back('"'); break;
        case '\\': out->push_back('\\'); break;
        case '/': out->push_back('/'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          uint32_t c1;
          if (!Hex4(&c1)) return false;
          if (c1 >= 0xD800 && c1 < 0xDC00) {
            if (Peek() != '\\') return Fail("a lone surrogate in \\u escapes");
            Advance();
            if (Peek() != 'u') return Fail("a lone surrogate in \\u escapes");
            Advance();
            uint32_t c2;
            if (!Hex4(&c2)) return false;
            if (c2 < 0xDC00 || c2 >= 0xE000) return Fail("a lone surrogate in \\u escapes");
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          } else if (c1 >= 0xDC00 && c1 < 0xE000) {
            return Fail("a lone surrogate in \\u escapes");
          }
          AppendUtf8(c1, out);
          break;
        }
        default:
          return Fail(std::string("unknown escape \\") + e);
      }
    }
  }

  bool Digits() {
    if (!(Peek() >= '0' && Peek() <= '9')) return Fail("expected a digit");
    while (Peek() >= '0' && Peek() <= '9') Advance();
    return true;
  }

  bool Number(JsonValue* out) {
    out->kind = JsonValue::kNumber;
    const size_t start = pos_;
    bool integral = true;
    if (Peek() == '-') Advance();
    // A leading 0 must stand alone: "0", "-0" and "0.5" pass, "01" does not.
    if (Peek() == '0') {
      Advance();
      if (Peek() >= '0' && Peek() <= '9') return Fail("a number does not start with 0");
    } else if (!Digits()) {
      return false;
    }
    if (Peek() == '.') {
      integral = false;
      Advance();
      if (!Digits()) return false;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      integral = false;
      Advance();
      if (Peek() == '+' || Peek() == '-') Advance();
      if (!Digits()) return false;
    }
    // strtod and strtoll need a zero-terminated text, which a piece of the view is not.
    const std::string literal(text_.substr(start, pos_ - start));
    out->number = std::strtod(literal.c_str(), nullptr);
    // Eighteen characters, the sign included, stay below the int64_t limit of about 9.2e18, so
    // strtoll cannot overflow. A longer whole number is left with integral false and has its value
    // in number alone.
    out->integral = integral && literal.size() <= 18;
    if (out->integral) out->integer = std::strtoll(literal.c_str(), nullptr, 10);
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
  std::string error_;
};

}  // namespace

// *error is written only on failure; *out may then hold the part read before the error.
bool ParseJson(std::string_view text, JsonValue* out, std::string* error) {
  Parser p(text);
  *out = JsonValue{};
  if (p.Document(out)) return true;
  *error = p.error();
  return false;
}

// Worded to fit after "must be ..., not" in a message.
const char* JsonKindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::kNull: return "null";
    case JsonValue::kBool: return "true or false";
    case JsonValue::kNumber: return "a number";
    case JsonValue::kString: return "a string";
    case JsonValue::kArray: return "an array";
    case JsonValue::kObject: return "an object";
  }
  return "a value";
}

}  // namespace exchange
