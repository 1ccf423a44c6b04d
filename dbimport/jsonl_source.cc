// JSON Lines input, as dbexport writes it: one JSON object per line (LF,
// a CR before it allowed), its members the columns: texts as strings,
// integers as whole numbers, blobs as strings of hexadecimal digits, null.
// The first row's members name the columns; every row has the same ones
// (in any order). Blank lines are passed over.
#include <unistd.h>

#include <string>

#include "dbimport/row_source.h"
#include "dbimport/text_input.h"
#include "exchange/json_reader.h"

namespace dbimport {

namespace {

// 16777216 bytes, the bound ReadLine puts on the search for a line end, so input without one
// cannot fill memory.
constexpr size_t kLongestLine = 1 << 24;

// Reads one table at a time: Open takes the first row to learn the columns and keeps it parsed in
// doc_, and Next hands out that row before reading on. A refused row sets malformed_, while a
// failure to read leaves it unset, which is how Open tells the two apart.
class JsonLinesSource : public RowSource {
 public:
  explicit JsonLinesSource(std::string dir) : dir_(std::move(dir)) {}

  bool HasTable(const std::string& table) override {
    return ::access(Path(table).c_str(), F_OK) == 0;
  }
  std::string Where(const std::string& table) const override { return Path(table); }
  bool typed() const override { return true; }

  bool Open(const std::string& table, std::string* error) override {
    // A new TextInput for each table, so nothing buffered from the previous one is carried over.
    input_ = std::make_unique<TextInput>();
    path_ = Path(table);
    row_ = 0;
    line_ = 0;
    columns_.clear();
    pending_ = false;
    malformed_ = false;
    firstError_.clear();
    if (!input_->Open(path_, error)) return false;
    // The first row names the columns; a malformed one is the first row's
    // refusal (Next answers it).
    if (!ReadObject(error)) {
      // With no row at all *error is still empty: the table opens without columns and Next ends at
      // once. This relies on the caller passing *error in empty.
      if (!malformed_) return error->empty();
      firstError_ = *error;
      error->clear();
      return true;
    }
    for (const exchange::JsonMember& m : doc_.members) columns_.push_back(m.name);
    pending_ = true;
    return true;
  }

  bool Next(Row* row, std::string* error) override {
    if (!firstError_.empty()) {
      *error = firstError_;
      firstError_.clear();
      return false;
    }
    if (!pending_ && !ReadObject(error)) return false;
    pending_ = false;
    ++row_;
    const std::string at = path_ + ", row " + std::to_string(row_) + " (line " +
                           std::to_string(line_) + ")";
    // Set only after ReadObject has succeeded, so that each return below counts as a refusal of
    // this row and not as a read failure.
    malformed_ = true;  // until the row is whole
    if (doc_.members.size() != columns_.size()) {
      *error = at + ": " + std::to_string(doc_.members.size()) + " members, the first row has " +
               std::to_string(columns_.size());
      return false;
    }
    row->resize(columns_.size());
    // Only the kind is reset. A reused row may still hold the bytes or integer of an earlier one,
    // so the kind must be looked at first.
    for (Value& v : *row) v.kind = Value::kNull;
    std::vector<bool> seen(columns_.size(), false);
    for (exchange::JsonMember& m : doc_.members) {
      size_t c = 0;
      while (c < columns_.size() && columns_[c] != m.name) ++c;
      // With equal counts and no column taken twice, every column is filled. For columns a and b,
      // a row with a twice fails at the second a; a first row that repeats a name is refused here
      // too.
      if (c == columns_.size() || seen[c]) {
        *error = at + ": member \"" + m.name + "\" is not a column of the first row";
        return false;
      }
      seen[c] = true;
      Value& v = (*row)[c];
      const exchange::JsonValue& j = m.value;
      switch (j.kind) {
        case exchange::JsonValue::kNull: v.kind = Value::kNull; break;
        case exchange::JsonValue::kString:
          v.kind = Value::kText;
          v.bytes = std::move(m.value.text);
          break;
        case exchange::JsonValue::kNumber:
          // The integer must also convert back to the parsed number, so one that does not
          // represent it is refused and not stored altered.
          if (!j.integral || j.number != static_cast<double>(j.integer)) {
            *error = at + ", column " + m.name + ": " + "not a whole number";
            return false;
          }
          v.kind = Value::kInteger;
          v.integer = j.integer;
          break;
        default:
          *error = at + ", column " + m.name + ": " + exchange::JsonKindName(j.kind) +
                   " is no value of a column";
          return false;
      }
    }
    malformed_ = false;
    return true;
  }

 private:
  std::string Path(const std::string& table) const { return dir_ + "/" + table + ".jsonl"; }

  // The next non-blank line parsed into doc_; false at the end (*error
  // empty) or on a failure.
  bool ReadObject(std::string* error) {
    for (;;) {
      std::string_view line;
      if (!ReadLine(&line, error)) return false;
      size_t b = 0;
      while (b < line.size() && (line[b] == ' ' || line[b] == '\t' || line[b] == '\r')) ++b;
      if (b == line.size()) continue;
      std::string why;
      doc_ = exchange::JsonValue{};
      if (!exchange::ParseJson(line, &doc_, &why)) {
        malformed_ = true;
        *error = path_ + ", row " + std::to_string(row_ + 1) + " (line " + std::to_string(line_) +
                 "): " + why.substr(why.find(", ") + 2);
        return false;
      }
      if (doc_.kind != exchange::JsonValue::kObject) {
        malformed_ = true;
        *error = path_ + ", row " + std::to_string(row_ + 1) + " (line " + std::to_string(line_) +
                 "): a row is an object, not " + exchange::JsonKindName(doc_.kind);
        return false;
      }
      return true;
    }
  }

  bool ReadLine(std::string_view* line, std::string* error) {
    if (!input_->Fill(1, error) || input_->atEnd()) return false;
    for (;;) {
      const std::string_view w = input_->window();
      const size_t nl = w.find('\n');
      if (nl != std::string_view::npos || input_->eof()) {
        const size_t n = nl == std::string_view::npos ? w.size() : nl;
        // Copied before Consume, so the view handed out does not depend on the window; it holds
        // until the next ReadLine.
        line_text_.assign(w.substr(0, n));
        // The LF is consumed with its line; a last line without one is taken up to the end of the
        // input.
        input_->Consume(nl == std::string_view::npos ? n : n + 1);
        ++line_;
        *line = line_text_;
        return true;
      }
      if (w.size() + 1 > kLongestLine) {
        *error = path_ + ", line " + std::to_string(line_ + 1) + ": longer than " +
                 std::to_string(kLongestLine) + " bytes";
        return false;
      }
      // Asks for one byte more than is held, so each round either gains input or reaches its end.
      if (!input_->Fill(w.size() + 1, error)) return false;
    }
  }

  std::string dir_;
  std::string path_;
  std::unique_ptr<TextInput> input_;
  std::string line_text_;
  exchange::JsonValue doc_;
  int64_t line_ = 0;
  bool pending_ = false;
  std::string firstError_;
};

}  // namespace

std::unique_ptr<RowSource> MakeJsonLinesSource(const std::string& dir) {
  return std::make_unique<JsonLinesSource>(dir);
}

}  // namespace dbimport
