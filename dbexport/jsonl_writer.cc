// JSON Lines output: one JSON object per record and line (LF), members in
// column order; texts as JSON strings (UTF-8, control characters, the
// double quote and the backslash escaped), integers as numbers, blobs as
// strings of lower-case hexadecimal digits, nulls as null.
#include <cstdio>

#include "dbexport/text_writer.h"

namespace dbexport {

namespace {

void String(const std::string& text, std::string* out) {
  out->push_back('"');
  for (const char c : text) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else if (b < 0x20) {
      switch (c) {
        case '\n': out->append("\\n"); break;
        case '\r': out->append("\\r"); break;
        case '\t': out->append("\\t"); break;
        default: {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", b);
          out->append(escape);
        }
      }
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

class JsonLinesWriter : public TextWriter {
 public:
  using TextWriter::TextWriter;

 protected:
  void Header(const TableLayout&, std::string*) override {}

  void Line(const TableLayout& table, const Row& row, std::string* out) override {
    out->push_back('{');
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out->push_back(',');
      String(table.columns[i].name, out);
      out->push_back(':');
      const Value& v = row[i];
      switch (v.kind) {
        case Value::kNull: out->append("null"); break;
        case Value::kInteger: out->append(std::to_string(v.integer)); break;
        case Value::kText: String(v.bytes, out); break;
        case Value::kBlob:
          out->push_back('"');
          AppendHex(v.bytes, out);
          out->push_back('"');
          break;
      }
    }
    out->append("}\n");
  }
};

}  // namespace

std::unique_ptr<TableWriter> MakeJsonLinesWriter(const std::string& target) {
  return std::make_unique<JsonLinesWriter>(target, Format::kJsonLines);
}

}  // namespace dbexport
