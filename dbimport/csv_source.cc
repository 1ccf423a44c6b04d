// CSV input (RFC 4180), as dbexport writes it: UTF-8, a header row of the
// column names, CR LF (or LF) line ends, fields quoted where they hold a
// comma, a double quote, CR or LF (a double quote inside doubled). A quoted
// field is a text, "" the empty text; an empty unquoted field is null. A
// byte order mark before the header is passed over.
#include <unistd.h>

#include <string>

#include "dbimport/row_source.h"
#include "dbimport/text_input.h"

namespace dbimport {

namespace {

// The longest row accepted (a note of 9600 characters of up to 3 bytes
// each, hexadecimal blobs and quoting fit many times over).
constexpr size_t kLongestRow = 1 << 24;

enum class Parse { kRow, kIncomplete, kMalformed };

// The bytes that end an unquoted field (or may not be in one).
struct SpecialBytes {
  bool is[256];
  constexpr bool operator[](uint8_t b) const { return is[b]; }
};
constexpr SpecialBytes MakeSpecial() {
  SpecialBytes s{};
  for (const char c : {',', '\r', '\n', '"'}) s.is[static_cast<uint8_t>(c)] = true;
  return s;
}
constexpr SpecialBytes kSpecial = MakeSpecial();

class CsvSource : public RowSource {
 public:
  explicit CsvSource(std::string dir) : dir_(std::move(dir)) {}

  bool HasTable(const std::string& table) override {
    return ::access(Path(table).c_str(), F_OK) == 0;
  }

  std::string Where(const std::string& table) const override { return Path(table); }

  bool typed() const override { return false; }

  bool Open(const std::string& table, std::string* error) override {
    input_ = std::make_unique<TextInput>();
    path_ = Path(table);
    row_ = 0;
    columns_.clear();
    if (!input_->Open(path_, error)) return false;
    if (!input_->Fill(3, error)) return false;
    if (input_->window().substr(0, 3) == "\xEF\xBB\xBF") input_->Consume(3);
    Row header;
    std::string why;
    switch (Read(&header, &why, error)) {
      case Parse::kRow: break;
      case Parse::kIncomplete:
        if (error->empty()) *error = path_ + ": no header row";
        return false;
      case Parse::kMalformed:
        *error = path_ + ", header row: " + why;
        return false;
    }
    for (const Value& v : header) columns_.push_back(v.bytes);
    return true;
  }

  bool Next(Row* row, std::string* error) override {
    std::string why;
    switch (Read(row, &why, error)) {
      case Parse::kRow:
        ++row_;
        if (row->size() != columns_.size()) {
          malformed_ = true;
          *error = path_ + ", row " + std::to_string(row_) + ": " +
                   std::to_string(row->size()) + " fields, the header has " +
                   std::to_string(columns_.size());
          return false;
        }
        return true;
      case Parse::kIncomplete:
        return false;  // the end (or a read failure: *error set)
      case Parse::kMalformed:
        malformed_ = true;
        *error = path_ + ", row " + std::to_string(row_ + 1) + ": " + why;
        return false;
    }
    return false;
  }

 private:
  std::string Path(const std::string& table) const { return dir_ + "/" + table + ".csv"; }

  // One row from the input; kIncomplete at the end of the input (with
  // *error set on a read failure).
  Parse Read(Row* row, std::string* why, std::string* error) {
    if (!input_->Fill(1, error) || input_->atEnd()) return Parse::kIncomplete;
    for (;;) {
      size_t used = 0;
      const Parse p = ParseRow(input_->window(), input_->eof(), row, &used, why);
      if (p != Parse::kIncomplete) {
        if (p == Parse::kRow) input_->Consume(used);
        return p;
      }
      if (input_->eof()) {
        *why = "a quoted field is not closed before the end of the file";
        return Parse::kMalformed;
      }
      const size_t wanted = input_->window().size() + 1;
      if (wanted > kLongestRow) {
        *why = "a row longer than " + std::to_string(kLongestRow) + " bytes";
        return Parse::kMalformed;
      }
      if (!input_->Fill(wanted, error)) return Parse::kIncomplete;
    }
  }

  // Parses the row at the start of w (end: w is the rest of the file).
  static Parse ParseRow(std::string_view w, bool end, Row* row, size_t* used,
                        std::string* why) {
    size_t n = 0;  // fields filled
    size_t i = 0;
    for (;;) {
      if (row->size() <= n) row->emplace_back();
      Value& v = (*row)[n++];
      v.bytes.clear();
      if (i < w.size() && w[i] == '"') {
        v.kind = Value::kText;
        ++i;
        for (;;) {
          const size_t q = w.find('"', i);
          if (q == std::string_view::npos) return Parse::kIncomplete;
          v.bytes.append(w.substr(i, q - i));
          if (q + 1 >= w.size() && !end) return Parse::kIncomplete;
          if (q + 1 < w.size() && w[q + 1] == '"') {
            v.bytes.push_back('"');
            i = q + 2;
            continue;
          }
          i = q + 1;
          break;
        }
      } else {
        size_t stop = i;
        while (stop < w.size() && !kSpecial[static_cast<uint8_t>(w[stop])]) ++stop;
        if (stop == w.size()) stop = std::string_view::npos;
        const size_t to = stop == std::string_view::npos ? w.size() : stop;
        if (stop != std::string_view::npos && w[stop] == '"') {
          *why = "a double quote inside a field that is not quoted";
          return Parse::kMalformed;
        }
        if (stop == std::string_view::npos && !end) return Parse::kIncomplete;
        v.bytes.assign(w.substr(i, to - i));
        v.kind = v.bytes.empty() ? Value::kNull : Value::kText;
        i = to;
      }
      if (i >= w.size()) {
        if (!end) return Parse::kIncomplete;
        break;
      }
      if (w[i] == ',') {
        ++i;
        continue;
      }
      if (w[i] == '\n') {
        ++i;
        break;
      }
      if (w[i] == '\r') {
        if (i + 1 >= w.size() && !end) return Parse::kIncomplete;
        if (i + 1 < w.size() && w[i + 1] == '\n') {
          i += 2;
          break;
        }
        *why = "a carriage return without a line feed outside quotes";
        return Parse::kMalformed;
      }
      *why = "text after the closing double quote of a field";
      return Parse::kMalformed;
    }
    row->resize(n);
    *used = i;
    return Parse::kRow;
  }

  std::string dir_;
  std::string path_;
  std::unique_ptr<TextInput> input_;
};

}  // namespace

std::unique_ptr<RowSource> MakeCsvSource(const std::string& dir) {
  return std::make_unique<CsvSource>(dir);
}

}  // namespace dbimport
