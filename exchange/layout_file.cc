// The layout file of layout_file.h: the JSON document read with the small
// reader, each member checked for its kind, then the fields checked against
// the table they split.
#include "exchange/layout_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "exchange/json_reader.h"

namespace exchange {

namespace {

// Reads a layout document into the named fields of two tables and reports the first thing wrong as
// a text, where "" means success. ReadLayoutFile loads the file and passes its text to
// ParseLayout, which parses the JSON and sends each table through ParseTable and ParseField.
// Errors found there carry the line and column that the JSON reader noted in the value.
// CheckNamedFields runs last, on complete lists of fields.
std::string At(const JsonValue& v) {
  return "line " + std::to_string(v.line) + ", column " + std::to_string(v.column) + ": ";
}

// The caller puts quotes into what where it names a member, as in: "name" must be a string, not a
// number.
std::string WrongKind(const JsonValue& v, const std::string& what, const char* wanted) {
  return At(v) + what + " must be " + wanted + ", not " + JsonKindName(v.kind);
}

// Since integral is false for any fraction or exponent, 4.0 and 1e3 are refused although their
// values are whole. The limit must fit in uint32_t. *out is untouched on failure.
bool WholeNumber(const JsonValue& v, int64_t limit, uint32_t* out) {
  if (v.kind != JsonValue::kNumber || !v.integral || v.integer < 0 || v.integer > limit) {
    return false;
  }
  *out = static_cast<uint32_t>(v.integer);
  return true;
}

std::string ParseField(const JsonValue& v, const std::string& table, NamedField* f) {
  const std::string what = table + " field";
  if (v.kind != JsonValue::kObject) return WrongKind(v, what, "an object");
  // Records which members were given, as the values in f cannot tell: an offset of 0 is a valid
  // one. A member given twice never gets here, because ParseJson refuses it.
  bool name = false, offset = false, width = false, type = false;
  for (const auto& [key, m] : v.members) {
    if (key == "name") {
      if (m.kind != JsonValue::kString) return WrongKind(m, "\"name\"", "a string");
      f->name = m.text;
      name = true;
    } else if (key == "offset" || key == "width") {
      uint32_t n = 0;
      if (!WholeNumber(m, 65535, &n)) {
        return At(m) + "\"" + key + "\" must be a whole number from 0 to 65535";
      }
      (key == "offset" ? f->offset : f->width) = n;
      (key == "offset" ? offset : width) = true;
    } else if (key == "type") {
      if (m.kind != JsonValue::kString) return WrongKind(m, "\"type\"", "a string");
      if (m.text == "text") f->source = Source::kText;
      else if (m.text == "blob") f->source = Source::kBlob;
      else if (m.text == "unsigned") f->source = Source::kUnsigned;
      else if (m.text == "signed") f->source = Source::kSigned;
      else return At(m) + "\"type\" must be \"text\", \"blob\", \"unsigned\" or \"signed\"";
      type = true;
    } else {
      return At(m) + "unknown member \"" + key + "\" (a field has name, offset, width, type)";
    }
  }
  // Names the first one absent in this fixed order, whatever order the document uses; the error
  // points at the start of the field's object.
  const char* missing = !name ? "name" : !offset ? "offset" : !width ? "width" : !type ? "type"
                                                                                       : nullptr;
  if (missing != nullptr) return At(v) + what + " without \"" + missing + "\"";
  return "";
}

// An empty array is accepted and adds nothing. Fields read before a faulty one stay in *out.
std::string ParseTable(const JsonValue& v, const std::string& table,
                       std::vector<NamedField>* out) {
  if (v.kind != JsonValue::kArray) return WrongKind(v, "\"" + table + "\"", "an array");
  for (const JsonValue& item : v.items) {
    NamedField f;
    if (std::string e = ParseField(item, table, &f); !e.empty()) return e;
    out->push_back(std::move(f));
  }
  return "";
}

}  // namespace

std::string ParseLayout(std::string_view text, LayoutFile* out) {
  *out = LayoutFile{};
  JsonValue doc;
  std::string error;
  if (!ParseJson(text, &doc, &error)) return error;
  if (doc.kind != JsonValue::kObject) return WrongKind(doc, "the layout", "an object");
  // Either table may be absent; its list then stays empty and is still checked below.
  for (const auto& [key, m] : doc.members) {
    if (key == "customers") {
      if (std::string e = ParseTable(m, key, &out->customers); !e.empty()) return e;
    } else if (key == "activities") {
      if (std::string e = ParseTable(m, key, &out->activities); !e.empty()) return e;
    } else {
      return At(m) + "unknown member \"" + key + "\" (the layout has customers, activities)";
    }
  }
  if (std::string e = CheckNamedFields(out->customers, CustomerUninterpreted(), true);
      !e.empty()) {
    return "customers: " + e;
  }
  if (std::string e = CheckNamedFields(out->activities, ActivityUninterpreted(), false);
      !e.empty()) {
    return "activities: " + e;
  }
  return "";
}

std::string ReadLayoutFile(const std::string& path, LayoutFile* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return path + ": " + std::strerror(errno);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before it took any bytes, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept because close may change errno before the message is made.
      const int e = errno;
      ::close(fd);
      return path + ": " + std::strerror(e);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // Tested after each piece, so text never grows more than one buffer past the limit, whatever
    // the file's length. A file of exactly kMaxLayoutFile bytes is accepted.
    if (text.size() > kMaxLayoutFile) {
      ::close(fd);
      return path + ": larger than " + std::to_string(kMaxLayoutFile) + " bytes";
    }
  }
  ::close(fd);
  if (std::string e = ParseLayout(text, out); !e.empty()) return path + ": " + e;
  return "";
}

}  // namespace exchange
