// The record of a row (record_encoder.h).
#include "dbimport/record_encoder.h"

#include <cstring>

#include "appdb/records.h"
#include "exchange/cp437.h"

namespace dbimport {

namespace {

using exchange::Column;
using exchange::Source;
using exchange::Value;

// Builds the bytes of a database record from one row of the input, checking each value on the way.
// Bind comes first: it maps the table's columns to the input's and sets the state that Importable
// and Encode rely on. Encode then sizes the record and hands the columns to Place, which converts
// a value through Number, Bytes or the code page conversion and writes its field. The members
// text_, bad_ and derived_ are buffers reused from call to call, so one encoder must not encode
// two rows at once.
constexpr size_t kShownCharacters = 60;
// The longest chained record.
constexpr uint32_t kLongestActivity = 65520;

// The value of each hexadecimal digit (either case); -1 for other bytes.
struct HexDigits {
  // Signed, because -1 has to stand beside the digit values 0 to 15.
  int8_t of[256];
};
// Evaluated at compile time, so the table costs nothing at start and needs no initialization
// order.
constexpr HexDigits MakeHexDigits() {
  HexDigits h{};
  for (int b = 0; b < 256; ++b) {
    h.of[b] = b >= '0' && b <= '9'   ? static_cast<int8_t>(b - '0')
              : b >= 'a' && b <= 'f' ? static_cast<int8_t>(b - 'a' + 10)
              : b >= 'A' && b <= 'F' ? static_cast<int8_t>(b - 'A' + 10)
                                     : -1;
  }
  return h;
}
constexpr HexDigits kHexDigits = MakeHexDigits();

// Takes decimal digits with an optional leading minus and nothing else: "-12" gives -12, while
// "+5", " 5" and "1.0" are refused. *n is written only on success.
bool ParseInteger(const std::string& text, int64_t* n) {
  if (text.empty() || text.size() > 19) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  // A lone "-" has no digits.
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *n = text[0] == '-' ? -v : v;
  return true;
}

// Offsets inside a record whose bytes a key is built from.
bool InKey(bool customers, uint32_t offset) {
  using namespace appdb;
  // The end is exclusive: a field at 10 of width 5 covers the offsets 10 to 14.
  const auto in = [&](uint32_t at, uint32_t width) { return offset >= at && offset < at + width; };
  if (customers) {
    return in(kCustomerNumberOffset, kCustomerNumberWidth) ||
           in(kCustomerKey2Offset, kCustomerKey2Width) ||
           in(kCustomerKey3Offset, kCustomerKey3Width) ||
           in(kCustomerKey4Offset, kCustomerKey4Width);
  }
  // Only the first kActivityKey2TextWidth bytes of the activity text go into a key; a zero byte
  // further on in the text is let through.
  return in(kActivityKeyOffset, kActivityKeyWidth) ||
         in(kActivityTextOffset, kActivityKey2TextWidth);
}

// Bind uses this to let these columns be absent from the input. A source added for the report's
// entries belongs in this list, or its column becomes mandatory.
bool IsEntryColumn(Source s) {
  switch (s) {
    case Source::kEntryPosition:
    case Source::kEntryOffset:
    case Source::kEntryCopies:
    case Source::kEntryReason:
    case Source::kEntryKey:
    case Source::kEntryKeyNumber:
    case Source::kEntryDump:
      return true;
    default:
      return false;
  }
}

// The reason of a report entry that holds a record.
constexpr std::string_view kDuplicateReason = "duplicate";

}  // namespace

// A reason_ of -1 means that Bind found no reason column in the input, and every row then counts
// as a record.
bool RecordEncoder::Importable(const exchange::Row& row, std::string* why) const {
  if (reason_ < 0) return true;
  const Value& v = row[static_cast<size_t>(reason_)];
  // An exact comparison: a null, a blob or "Duplicate" does not pass.
  if (v.kind == Value::kText && v.bytes == kDuplicateReason) return true;
  *why = "reason " + ShownValue(v) + ": the entry holds no record to import";
  return false;
}

std::string ShownValue(const Value& v) {
  switch (v.kind) {
    case Value::kNull: return "null";
    case Value::kInteger: return std::to_string(v.integer);
    default: break;
  }
  std::string out = v.kind == Value::kBlob ? "blob of " + std::to_string(v.bytes.size()) +
                                                 " bytes \""
                                           : "\"";
  // Counts characters, while i counts bytes; the two part ways at a character of several bytes. A
  // blob counts by the byte, so up to 120 hexadecimal digits are shown.
  size_t shown = 0;
  for (size_t i = 0; i < v.bytes.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(v.bytes[i]);
    if (++shown > kShownCharacters) {
      out += "...";
      break;
    }
    if (v.kind == Value::kBlob) {
      static const char* kHex = "0123456789abcdef";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else if (b < 0x20 || b == 0x7F) {
      char e[8];
      std::snprintf(e, sizeof e, "\\x%02x", b);
      out += e;
    } else if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      // A character of several bytes as it is (counted once); a byte that
      // starts none as \xNN.
      const size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
      // The bytes must all be there before they are looked at. For C3 A9 the first byte gives n =
      // 2, and A9 has the top bits 10 of a following byte, so both are copied as one character; a
      // C3 at the very end is shown as \xc3.
      bool whole = n > 0 && i + n <= v.bytes.size();
      for (size_t k = 1; whole && k < n; ++k) {
        whole = (static_cast<uint8_t>(v.bytes[i + k]) & 0xC0) == 0x80;
      }
      if (whole) {
        out.append(v.bytes, i, n);
        // The loop's own ++i steps over the remaining byte.
        i += n - 1;
      } else {
        char e[8];
        std::snprintf(e, sizeof e, "\\x%02x", b);
        out += e;
      }
    }
  }
  return out + "\"";
}

// May be called again for another table, since it sets every member that describes the binding.
// After false the mapping is incomplete and the encoder must not be used until a Bind succeeds.
bool RecordEncoder::Bind(const exchange::TableLayout& table,
                         const std::vector<std::string>& columns, bool typed,
                         std::string* error) {
  table_ = table;
  // Finds dropped_customers as well as customers; any other name is treated as an activities
  // table.
  customers_ = table.name.find("customers") != std::string::npos;
  typed_ = typed;
  input_.assign(table.columns.size(), -1);
  for (size_t i = 0; i < columns.size(); ++i) {
    // Without this check the later of two equal names would silently replace the earlier one in
    // input_.
    for (size_t j = 0; j < i; ++j) {
      if (columns[j] == columns[i]) {
        *error = "column " + columns[i] + " is named twice";
        return false;
      }
    }
    size_t c = 0;
    while (c < table.columns.size() && table.columns[c].name != columns[i]) ++c;
    if (c == table.columns.size()) {
      *error = "column " + columns[i] + " is not a column of the " + table.name +
               " table (a layout file names fields inside the uninterpreted bytes: --layout)";
      return false;
    }
    // Indexed by the table's column and holding the input's: when the table's third column comes
    // first in the input, input_[2] is 0. The input's order is therefore free.
    input_[c] = static_cast<int>(i);
  }
  reason_ = -1;
  for (size_t c = 0; c < table.columns.size(); ++c) {
    const Source s = table.columns[c].source;
    if (s == Source::kEntryReason) reason_ = input_[c];
    // The columns that may be absent give no bytes to the record, so nothing is lost without them;
    // Encode sees them as null.
    if (input_[c] < 0 && s != Source::kRecordNumber && s != Source::kIsoDate &&
        !IsEntryColumn(s)) {
      *error = "the column " + table.columns[c].name + " is missing";
      return false;
    }
  }
  return true;
}

// Digits in a text count as a number only when the input has no types: "12" from CSV is 12, but a
// JSON string "12" is refused. A null is refused in either case.
bool RecordEncoder::Number(const Column& c, const Value& v, int64_t* n, std::string* error) {
  if (v.kind == Value::kInteger) {
    *n = v.integer;
    return true;
  }
  if (!typed_ && v.kind == Value::kText && ParseInteger(v.bytes, n)) return true;
  *error = "column " + c.name + ": not a whole number (value " + ShownValue(v) + ")";
  return false;
}

// Unlike Number, this takes the text form from typed inputs too. An empty text gives zero bytes
// and succeeds; for a field of fixed width Place compares the size afterwards.
bool RecordEncoder::Bytes(const Column& c, const Value& v, std::string* bytes,
                          std::string* error) {
  if (v.kind == Value::kBlob) {
    *bytes = v.bytes;
    return true;
  }
  // Text formats carry blobs as hexadecimal digits; so may a SQLite text.
  if (v.kind == Value::kText && v.bytes.size() % 2 == 0) {
    bytes->clear();
    bytes->resize(v.bytes.size() / 2);
    bool hex = true;
    for (size_t i = 0; i < bytes->size(); ++i) {
      const int hi = kHexDigits.of[static_cast<uint8_t>(v.bytes[2 * i])];
      const int lo = kHexDigits.of[static_cast<uint8_t>(v.bytes[2 * i + 1])];
      // -1 has all its bits set, so the two joined by "or" are negative as soon as either is no
      // digit. The loop runs on, and the bytes made from a bad pair are dropped with the error.
      hex = hex && (hi | lo) >= 0;
      (*bytes)[i] = static_cast<char>(hi * 16 + lo);
    }
    if (hex) return true;
  }
  *error = "column " + c.name + ": not a blob (hexadecimal digits, two for each byte; value " +
           ShownValue(v) + ")";
  return false;
}

// Writes the field of one column into *record, which must already be long enough to hold it.
// Columns that give no bytes of their own answer true and leave the record alone.
bool RecordEncoder::Place(const Column& c, const Value& v, std::string* record,
                          std::string* error) {
  switch (c.source) {
    case Source::kRecordNumber:
    case Source::kIsoDate:
      return true;
    case Source::kText:
    case Source::kNote: {
      // A null is accepted and leaves text_ empty, so the whole field becomes blanks.
      if (v.kind != Value::kText && v.kind != Value::kNull) {
        *error = "column " + c.name + ": not a text (value " + ShownValue(v) + ")";
        return false;
      }
      text_.clear();
      if (v.kind == Value::kText && !exchange::AppendUtf8AsCp437(v.bytes, &text_, &bad_)) {
        std::string shown;
        // Lists the bytes in hexadecimal, since a terminal may not show the character: the euro
        // sign becomes "e2 82 ac".
        for (const char ch : bad_) {
          char e[8];
          std::snprintf(e, sizeof e, "%s%02x", shown.empty() ? "" : " ",
                        static_cast<uint8_t>(ch));
          shown += e;
        }
        const bool utf8 = bad_.size() > 1;  // a whole character (else a byte that is none)
        *error = "column " + c.name + ": " +
                 (utf8 ? "the character \"" + bad_ + "\" (UTF-8 bytes " + shown +
                             ") has no form in code page 437"
                       : "the byte " + shown + " is not UTF-8") +
                 " (value " + ShownValue(v) + ")";
        return false;
      }
      const uint32_t offset = c.source == Source::kNote ? appdb::kActivityNoteOffset : c.offset;
      // The note has no fixed width: it reaches to the end of the record, which is why Encode cuts
      // the tail off before placing it.
      const uint32_t width = c.source == Source::kNote
                                 ? static_cast<uint32_t>(record->size()) - offset
                                 : c.width;
      // Measured after the conversion, where each character is one byte; the UTF-8 text may be
      // longer than the field and still fit.
      if (text_.size() > width) {
        *error = "column " + c.name + ": " + std::to_string(text_.size()) +
                 " characters, longer than its field of " + std::to_string(width) +
                 (c.source == Source::kNote ? " (note_length)" : "") + " (value " +
                 ShownValue(v) + ")";
        return false;
      }
      // Checked byte by byte at its place in the record, because a field may lie only partly
      // inside a key.
      for (size_t i = 0; i < text_.size(); ++i) {
        if (text_[i] == '\0' && InKey(customers_, offset + static_cast<uint32_t>(i))) {
          *error = "column " + c.name + ": a zero byte, which a key cannot hold (value " +
                   ShownValue(v) + ")";
          return false;
        }
      }
      // "ab" in a field of 5 becomes "ab" and three blanks; old bytes of the field never show
      // through.
      std::memcpy(record->data() + offset, text_.data(), text_.size());
      std::memset(record->data() + offset + text_.size(), ' ', width - text_.size());
      return true;
    }
    case Source::kBlob: {
      if (!Bytes(c, v, &text_, error)) return false;
      // Blobs are not padded, so a shorter one is refused just like a longer one.
      if (text_.size() != c.width) {
        *error = "column " + c.name + ": a blob of " + std::to_string(text_.size()) +
                 " bytes, its field has " + std::to_string(c.width) + " (value " +
                 ShownValue(v) + ")";
        return false;
      }
      std::memcpy(record->data() + c.offset, text_.data(), c.width);
      return true;
    }
    case Source::kUnsigned:
    case Source::kSigned: {
      int64_t n = 0;
      if (!Number(c, v, &n, error)) return false;
      // The range follows from the width: two bytes hold 0..65535 unsigned and -32768..32767
      // signed.
      const int bits = static_cast<int>(c.width) * 8;
      const int64_t low = c.source == Source::kSigned ? -(int64_t{1} << (bits - 1)) : 0;
      int64_t high = c.source == Source::kSigned ? (int64_t{1} << (bits - 1)) - 1
                                                 : (int64_t{1} << bits) - 1;
      // The note length has a limit of its own. The table is tested too, because the same offset
      // in a customer record belongs to something else.
      if (c.offset == appdb::kActivityNoteLengthOffset && !customers_) {
        high = appdb::kActivityMaxNote;
      }
      if (n < low || n > high) {
        *error = "column " + c.name + ": " + std::to_string(n) + " is outside " +
                 std::to_string(low) + ".." + std::to_string(high) + " (value " +
                 ShownValue(v) + ")";
        return false;
      }
      // Stored low byte first. The cast keeps the two's complement bits: -2 in two bytes becomes
      // FE FF.
      const uint32_t u = static_cast<uint32_t>(n);
      for (uint32_t i = 0; i < c.width; ++i) {
        (*record)[c.offset + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
      }
      return true;
    }
    case Source::kTail:
      return true;  // placed by Encode, which knows the record's length
    default:
      return true;  // a report entry's own columns (IsEntryColumn) make no bytes
  }
}

// On false *record may be half filled and must not be written. The row needs a value for each
// column given to Bind, as the indexes in input_ are not checked against it.
bool RecordEncoder::Encode(const exchange::Row& row, std::string* record, std::string* error) {
  static const Value kNull;
  // A column the input lacks reads as null, so the loops below need no case of their own for it.
  const auto value = [&](size_t c) -> const Value& {
    return input_[c] < 0 ? kNull : row[static_cast<size_t>(input_[c])];
  };
  // Zeros first: bytes that no column covers stay zero.
  record->assign(customers_ ? appdb::kCustomerRecordSize : appdb::kActivityHeadSize, '\0');
  if (!customers_) {
    // The note length decides the record's length before the note is
    // placed; the tail follows the note.
    int64_t noteLength = 0;
    std::string tail;
    for (size_t c = 0; c < table_.columns.size(); ++c) {
      const Column& col = table_.columns[c];
      if (col.source == Source::kUnsigned && col.offset == appdb::kActivityNoteLengthOffset) {
        if (!Place(col, value(c), record, error)) return false;
        // Read back from the bytes just placed, so Place has already checked the range: 2C 01
        // gives 300.
        noteLength = static_cast<uint8_t>((*record)[col.offset]) |
                     static_cast<uint8_t>((*record)[col.offset + 1]) << 8;
      }
      if (col.source == Source::kTail && value(c).kind != Value::kNull &&
          !Bytes(col, value(c), &tail, error)) {
        return false;
      }
    }
    // The note and the tail each may be in range and still be too long together, so the sum is
    // tested before the record grows.
    const uint64_t length = appdb::kActivityHeadSize + noteLength + tail.size();
    if (length > kLongestActivity) {
      *error = "column tail: the record would be " + std::to_string(length) +
               " bytes long, longer than " + std::to_string(kLongestActivity);
      return false;
    }
    record->resize(appdb::kActivityHeadSize + noteLength, ' ');
    record->append(tail);
    for (size_t c = 0; c < table_.columns.size(); ++c) {
      const Column& col = table_.columns[c];
      // Both were dealt with in the first pass.
      if (col.source == Source::kTail ||
          (col.source == Source::kUnsigned && col.offset == appdb::kActivityNoteLengthOffset)) {
        continue;
      }
      if (col.source == Source::kNote) {
        // The note's field ends where the tail starts.
        const size_t keep = record->size();
        // Place takes the note's width from the record's size. With a note of 10 and a tail of 4
        // the record is cut by 4 bytes, the note is placed, and then the 4 bytes are added again
        // and refilled from the tail.
        record->resize(appdb::kActivityHeadSize + noteLength);
        if (!Place(col, value(c), record, error)) return false;
        record->resize(keep);
        std::memcpy(record->data() + appdb::kActivityHeadSize + noteLength, tail.data(),
                    tail.size());
        continue;
      }
      if (!Place(col, value(c), record, error)) return false;
    }
  } else {
    // Customer records have one fixed size, so a single pass in any column order will do.
    for (size_t c = 0; c < table_.columns.size(); ++c) {
      if (!Place(table_.columns[c], value(c), record, error)) return false;
    }
  }
  // The record number, when given, is a whole number (never used); the
  // ISO date, when given, is the date the record's key gives.
  for (size_t c = 0; c < table_.columns.size(); ++c) {
    const Column& col = table_.columns[c];
    const Value& v = value(c);
    if (input_[c] < 0) continue;
    if (col.source == Source::kRecordNumber && v.kind != Value::kNull) {
      int64_t n = 0;
      if (!Number(col, v, &n, error)) return false;
    }
    if (col.source == Source::kIsoDate) {
      // A layout of this one column makes FillRow derive the date just as it would for a whole
      // row. It reads the finished record, so every field must be placed before this loop.
      exchange::TableLayout iso{table_.name, {col}};
      exchange::FillRow(iso, reinterpret_cast<const uint8_t*>(record->data()),
                        static_cast<uint32_t>(record->size()), 0, &derived_);
      const Value& d = derived_[0];
      // Null matches only null: when activity_date is valid, an empty date in a given column is
      // refused. Whoever edits activity_date in the input must change this column too or leave the
      // column out altogether.
      const bool same = d.kind == Value::kNull ? v.kind == Value::kNull
                                               : v.kind == Value::kText && v.bytes == d.bytes;
      if (!same) {
        *error = "column " + col.name + ": " + ShownValue(v) + " is not the date of " +
                 "activity_date (" + (d.kind == Value::kNull ? "not a valid date: null"
                                                              : d.bytes) + ")";
        return false;
      }
    }
  }
  return true;
}

}  // namespace dbimport
