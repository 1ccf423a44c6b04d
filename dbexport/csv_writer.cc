// CSV output (RFC 4180): UTF-8, a header row of the column names, CR LF
// line ends; a field is quoted when it holds a comma, a double quote, CR or
// LF (a double quote inside doubled), and an empty text is written as "" so
// that it differs from a null, which is an empty unquoted field. Integers
// are decimal, blobs lower-case hexadecimal.
#include "dbexport/text_writer.h"

namespace dbexport {

namespace {

void Field(const std::string& text, std::string* out) {
  if (text.empty()) {
    out->append("\"\"");
    return;
  }
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out->append(text);
    return;
  }
  out->push_back('"');
  for (const char c : text) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

class CsvWriter : public TextWriter {
 public:
  using TextWriter::TextWriter;

 protected:
  void Header(const TableLayout& table, std::string* out) override {
    for (size_t i = 0; i < table.columns.size(); ++i) {
      if (i > 0) out->push_back(',');
      Field(table.columns[i].name, out);
    }
    out->append("\r\n");
  }

  void Line(const TableLayout&, const Row& row, std::string* out) override {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out->push_back(',');
      const Value& v = row[i];
      switch (v.kind) {
        case Value::kNull: break;
        case Value::kInteger: out->append(std::to_string(v.integer)); break;
        case Value::kText: Field(v.bytes, out); break;
        case Value::kBlob: AppendHex(v.bytes, out); break;
      }
    }
    out->append("\r\n");
  }
};

}  // namespace

std::unique_ptr<TableWriter> MakeCsvWriter(const std::string& target) {
  return std::make_unique<CsvWriter>(target, Format::kCsv);
}

}  // namespace dbexport
