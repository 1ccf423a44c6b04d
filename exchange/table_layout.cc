// The columns of the two tables and the row of one record (table_layout.h).
#include "exchange/table_layout.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "appdb/records.h"
#include "exchange/cp437.h"
#include "engine/le.h"
#include "appdb/activity_date.h"

namespace exchange {

namespace {

using namespace appdb;

constexpr uint32_t kCustomerGap1 = kCustomerKey3Offset + kCustomerKey3Width;  // 30
constexpr uint32_t kCustomerGap2 = kCustomerKey4Offset + kCustomerKey4Width;  // 83
constexpr uint32_t kActivityGap = kActivityTextOffset + kActivityTextWidth;   // 80
// The blob columns carry these offsets in their names (uninterpreted_30), so a moved key field
// would rename columns of the exported tables; the assertion stops the build first.
static_assert(kCustomerGap1 == 30 && kCustomerGap2 == 83 && kActivityGap == 80);
constexpr uint32_t kNoteLengthWidth = 2;

Column Integer(std::string name, Source source, uint32_t offset = 0, uint32_t width = 0) {
  return Column{std::move(name), ColumnType::kInteger, source, offset, width};
}
Column Text(std::string name, uint32_t offset, uint32_t width) {
  return Column{std::move(name), ColumnType::kText, Source::kText, offset, width};
}
Column Blob(uint32_t offset, uint32_t width) {
  return Column{"uninterpreted_" + std::to_string(offset), ColumnType::kBlob, Source::kBlob,
                offset, width};
}

ColumnType TypeOf(Source s) {
  switch (s) {
    case Source::kRecordNumber:
    case Source::kUnsigned:
    case Source::kSigned:
    case Source::kEntryPosition:
    case Source::kEntryOffset:
    case Source::kEntryCopies:
    case Source::kEntryKeyNumber:
      return ColumnType::kInteger;
    case Source::kBlob:
    case Source::kTail:
    case Source::kEntryDump:
      return ColumnType::kBlob;
    default:
      return ColumnType::kText;
  }
}

// The columns of one uninterpreted range: the named fields inside it in
// offset order, blob columns for the gaps between them.
void AddRange(const ByteRange& range, std::vector<NamedField> named, std::vector<Column>* out) {
  // The list came in by value, so dropping the fields of other ranges leaves the caller's list
  // whole; CustomerTable passes the same list for both of its ranges.
  std::erase_if(named, [&](const NamedField& f) {
    return f.offset < range.begin || f.offset >= range.end;
  });
  std::sort(named.begin(), named.end(),
            [](const NamedField& a, const NamedField& b) { return a.offset < b.offset; });
  // The walk keeps at on the first byte no column covers yet. In the range 30..50 a field at 35 of
  // 4 bytes gives uninterpreted_30 (5 bytes), the field, then uninterpreted_39 (12 bytes). This
  // needs fields that do not overlap and stay in the range, as CheckNamedFields ensures.
  uint32_t at = range.begin;
  for (const NamedField& f : named) {
    if (f.offset > at) out->push_back(Blob(at, f.offset - at));
    out->push_back(Column{f.name, TypeOf(f.source), f.source, f.offset, f.width});
    at = f.offset + f.width;
  }
  if (at < range.end) out->push_back(Blob(at, range.end - at));
}

bool IsIdentifier(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

// The bytes [offset, offset + width) of a record of length bytes, cut at
// its end; false when the field starts at or beyond the end.
bool FieldBytes(const uint8_t* data, uint32_t length, uint32_t offset, uint32_t width,
                std::string_view* out) {
  // This test must come before the subtraction below, which is unsigned and would wrap for an
  // offset beyond the end. A 60-byte field at offset 20 of a 50-byte record yields its first 30
  // bytes.
  if (offset >= length) return false;
  const uint32_t n = std::min(width, length - offset);
  *out = std::string_view(reinterpret_cast<const char*>(data) + offset, n);
  return true;
}

void SetText(std::string_view bytes, Value* v) {
  v->kind = Value::kText;
  // The decoder appends, so the text of the row filled before has to go first; clearing also lets
  // the string be reused. Blanks are trimmed from the raw bytes, before decoding.
  v->bytes.clear();
  AppendCp437AsUtf8(TrimTrailingBlanks(bytes), &v->bytes);
}

void SetInteger(int64_t n, Value* v) {
  v->kind = Value::kInteger;
  v->integer = n;
}

// Leaves the value as it was, null in FillRow, when the record ends before the key does or the
// date does not pass the check. The check may rewrite the bytes it is given, so it works on a copy
// and the record stays unchanged.
void SetIsoDate(const uint8_t* data, uint32_t length, Value* v) {
  if (length < kActivityKeyOffset + kActivityKeyWidth) return;
  uint8_t key[kActivityKeyWidth];
  std::memcpy(key, data + kActivityKeyOffset, kActivityKeyWidth);
  if (!appdb::CheckActivityDate(key)) return;
  // The date parts as the check wrote them back: two digits each.
  const auto part = [&](uint32_t recordOffset) {
    // The offsets of year, month and day count from the start of the record, while the copy starts
    // at the key, hence the subtraction.
    return std::string_view(reinterpret_cast<const char*>(key) + recordOffset -
                                kActivityKeyOffset,
                            kActivityDateFieldWidth);
  };
  v->kind = Value::kText;
  // The century is fixed: the parts 95, 03 and 07 become 1995-03-07.
  v->bytes = "19";
  v->bytes += part(kActivityYearOffset);
  v->bytes += '-';
  v->bytes += part(kActivityMonthOffset);
  v->bytes += '-';
  v->bytes += part(kActivityDayOffset);
}

// N, when the record holds it.
bool NoteLength(const uint8_t* data, uint32_t length, uint32_t* n) {
  // Both length bytes must be stored before they are read. N is what the record claims and may
  // exceed the bytes that follow, so the callers compare it with the record's length themselves.
  if (length < kActivityNoteLengthOffset + kNoteLengthWidth) return false;
  *n = engine::GetU16(data + kActivityNoteLengthOffset);
  return true;
}

}  // namespace

const std::vector<ByteRange>& CustomerUninterpreted() {
  // The end is exclusive, so the second range starts right after key field 4 and runs to the
  // record's last byte. CustomerTable relies on the order of the two ranges.
  static const std::vector<ByteRange> ranges = {{kCustomerGap1, kCustomerKey4Offset},
                                                {kCustomerGap2, kCustomerRecordSize}};
  return ranges;
}

const std::vector<ByteRange>& ActivityUninterpreted() {
  static const std::vector<ByteRange> ranges = {{kActivityGap, kActivityNoteLengthOffset}};
  return ranges;
}

TableLayout CustomerTable(const std::vector<NamedField>& named) {
  const auto& gaps = CustomerUninterpreted();
  TableLayout t{"customers", {}};
  t.columns.push_back(Integer("record", Source::kRecordNumber));
  t.columns.push_back(Text("customer_number", kCustomerNumberOffset, kCustomerNumberWidth));
  t.columns.push_back(Text("key_field_2", kCustomerKey2Offset, kCustomerKey2Width));
  t.columns.push_back(Text("key_field_3", kCustomerKey3Offset, kCustomerKey3Width));
  AddRange(gaps[0], named, &t.columns);
  t.columns.push_back(Text("key_field_4", kCustomerKey4Offset, kCustomerKey4Width));
  AddRange(gaps[1], named, &t.columns);
  return t;
}

TableLayout ActivityTable(const std::vector<NamedField>& named) {
  TableLayout t{"activities", {}};
  t.columns.push_back(Integer("record", Source::kRecordNumber));
  t.columns.push_back(Text("customer_number", kActivityCustomerOffset, kActivityCustomerWidth));
  // Year, month and day are read as one text of three adjacent two-digit fields, exactly as
  // stored, so a date that is not valid can still be seen beside a null activity_date_iso.
  t.columns.push_back(Text("activity_date", kActivityYearOffset, 3 * kActivityDateFieldWidth));
  t.columns.push_back(Column{"activity_date_iso", ColumnType::kText, Source::kIsoDate, 0, 0});
  t.columns.push_back(Text("key_rest", kActivityKeyRestOffset, kActivityKeyRestWidth));
  t.columns.push_back(Text("activity_text", kActivityTextOffset, kActivityTextWidth));
  AddRange(ActivityUninterpreted()[0], named, &t.columns);
  t.columns.push_back(
      Integer("note_length", Source::kUnsigned, kActivityNoteLengthOffset, kNoteLengthWidth));
  // The place of the note and the tail depends on N in each record, so offset and width stay 0 and
  // FillRow works them out from the source.
  t.columns.push_back(Column{"note", ColumnType::kText, Source::kNote, 0, 0});
  t.columns.push_back(Column{"tail", ColumnType::kBlob, Source::kTail, 0, 0});
  return t;
}

TableLayout DroppedTable(const TableLayout& live) {
  const auto of = [](std::string name, Source source) {
    return Column{std::move(name), TypeOf(source), source, 0, 0};
  };
  TableLayout t{"dropped_" + live.name, {}};
  t.columns.push_back(of("entry", Source::kEntryPosition));
  t.columns.push_back(of("report_offset", Source::kEntryOffset));
  t.columns.push_back(of("copies", Source::kEntryCopies));
  t.columns.push_back(of("reason", Source::kEntryReason));
  t.columns.push_back(of("duplicate_key", Source::kEntryKey));
  t.columns.push_back(of("key_number", Source::kEntryKeyNumber));
  // The live columns keep their sources and offsets, so FillRow can decode a dumped record with
  // them. The record number is left out, as a report entry has none to give.
  for (const Column& c : live.columns) {
    if (c.source != Source::kRecordNumber) t.columns.push_back(c);
  }
  t.columns.push_back(of("dump", Source::kEntryDump));
  return t;
}

std::string CheckNamedFields(const std::vector<NamedField>& named,
                             const std::vector<ByteRange>& ranges, bool customers) {
  // Built without named fields, this table holds the fixed column names that a layout must not
  // take again.
  const TableLayout plain = customers ? CustomerTable() : ActivityTable();
  for (size_t i = 0; i < named.size(); ++i) {
    const NamedField& f = named[i];
    const std::string which = "field \"" + f.name + "\"";
    if (!IsIdentifier(f.name)) {
      return which + ": a name is letters, digits and _ (not a digit first), at most 64";
    }
    if (f.name.rfind("uninterpreted_", 0) == 0) {
      return which + ": names starting with uninterpreted_ are kept for the unnamed bytes";
    }
    for (const Column& c : plain.columns) {
      // Names are compared without case because SQL column names in SQLite ignore it: note and
      // Note would be one column.
      if (::strcasecmp(c.name.c_str(), f.name.c_str()) == 0) {
        return which + ": the table has a column of that name already";
      }
    }
    for (size_t j = 0; j < i; ++j) {
      if (::strcasecmp(named[j].name.c_str(), f.name.c_str()) == 0) {
        return which + ": named twice";
      }
    }
    if (f.width == 0) return which + ": the width must be at least 1";
    if ((f.source == Source::kUnsigned || f.source == Source::kSigned) &&
        f.width != 1 && f.width != 2 && f.width != 4) {
      return which + ": a number is 1, 2 or 4 bytes wide";
    }
    // The width is compared with the room left, so offset plus width is never formed and cannot
    // overflow. For an offset beyond the end the subtraction wraps, and the last comparison
    // rejects it. In 30..50, offset 48 takes a width of 3 but not 4.
    const bool inside = std::any_of(ranges.begin(), ranges.end(), [&](const ByteRange& r) {
      return f.offset >= r.begin && f.width <= r.end - f.offset && f.offset < r.end;
    });
    if (!inside) {
      std::string list;
      for (const ByteRange& r : ranges) {
        if (!list.empty()) list += ", ";
        list += std::to_string(r.begin) + ".." + std::to_string(r.end - 1);
      }
      return which + ": offset " + std::to_string(f.offset) + ", width " +
             std::to_string(f.width) + " is not inside the uninterpreted bytes (" + list + ")";
    }
    for (size_t j = 0; j < i; ++j) {
      const NamedField& g = named[j];
      // Both fields have passed the range test by now, the earlier one in its own turn, so the
      // sums stay small. Fields that touch do not overlap: one ending at byte 38 and one starting
      // at 39 are accepted.
      if (f.offset < g.offset + g.width && g.offset < f.offset + f.width) {
        return which + ": overlaps field \"" + g.name + "\"";
      }
    }
  }
  return "";
}

void FillRow(const TableLayout& table, const uint8_t* data, uint32_t length, int32_t record,
             Row* row) {
  row->resize(table.columns.size());
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const Column& c = table.columns[i];
    Value& v = (*row)[i];
    // Every value starts as null, and a case that finds no bytes just leaves it so. A reused value
    // may then still hold an old string or number, so kind has to be looked at first.
    v.kind = Value::kNull;
    std::string_view bytes;
    switch (c.source) {
      case Source::kRecordNumber:
        SetInteger(record, &v);
        break;
      case Source::kText:
        if (FieldBytes(data, length, c.offset, c.width, &bytes)) SetText(bytes, &v);
        break;
      case Source::kBlob:
        if (FieldBytes(data, length, c.offset, c.width, &bytes)) {
          v.kind = Value::kBlob;
          v.bytes.assign(bytes);
        }
        break;
      case Source::kUnsigned:
      case Source::kSigned:
        // Unlike text and blobs, a number cut by the record's end stays null, since a part of its
        // bytes would give a different number.
        if (FieldBytes(data, length, c.offset, c.width, &bytes) && bytes.size() == c.width) {
          const uint8_t* p = data + c.offset;
          uint32_t u = c.width == 1 ? p[0] : c.width == 2 ? engine::GetU16(p) : engine::GetU32(p);
          int64_t n = u;
          if (c.source == Source::kSigned) {
            // The cast to the field's own width carries the sign over: the bytes FE FF are 65534
            // unsigned and -2 signed.
            n = c.width == 1 ? static_cast<int8_t>(u)
                : c.width == 2 ? static_cast<int16_t>(u)
                               : static_cast<int32_t>(u);
          }
          SetInteger(n, &v);
        }
        break;
      case Source::kIsoDate:
        SetIsoDate(data, length, &v);
        break;
      case Source::kNote: {
        uint32_t n = 0;
        if (NoteLength(data, length, &n) &&
            FieldBytes(data, length, kActivityNoteOffset, n, &bytes)) {
          SetText(bytes, &v);
        } else if (NoteLength(data, length, &n)) {
          // The length is stored but the record ends where the note would begin, so the note is an
          // empty text; null is kept for a record too short to hold the length.
          SetText({}, &v);
        }
        break;
      }
      case Source::kTail: {
        uint32_t n = 0;
        // N is at most 65535, so the 32-bit sum cannot wrap. With N = 5 in a record of 100 bytes
        // the tail is the 3 bytes from offset 97 on.
        if (NoteLength(data, length, &n) && kActivityNoteOffset + n < length) {
          v.kind = Value::kBlob;
          v.bytes.assign(reinterpret_cast<const char*>(data) + kActivityNoteOffset + n,
                         length - kActivityNoteOffset - n);
        }
        break;
      }
      default:  // a report entry's columns: FillDroppedRow
        break;
    }
  }
}

void FillDroppedRow(const TableLayout& table, const appdb::ReportEntry& entry, Row* row) {
  using appdb::ReportEntryKind;
  const bool decoded = entry.kind == ReportEntryKind::kDuplicate;
  const auto* dump = reinterpret_cast<const uint8_t*>(entry.dump.data());
  // The record's columns from a duplicate's dump, null for the others.
  FillRow(table, dump, decoded ? static_cast<uint32_t>(entry.dump.size()) : 0, 0, row);
  // This second pass fills what FillRow left null by its default case. Key and key number are set
  // for duplicates alone, while position, offset, copies, reason and dump are set for every kind.
  for (size_t i = 0; i < table.columns.size(); ++i) {
    Value& v = (*row)[i];
    switch (table.columns[i].source) {
      case Source::kEntryPosition: SetInteger(entry.position, &v); break;
      case Source::kEntryOffset: SetInteger(static_cast<int64_t>(entry.offset), &v); break;
      case Source::kEntryCopies: SetInteger(entry.copies, &v); break;
      case Source::kEntryReason:
        v.kind = Value::kText;
        v.bytes = entry.kind == ReportEntryKind::kDuplicate    ? "duplicate"
                  : entry.kind == ReportEntryKind::kUnreadable ? "not readable"
                                                               : "torn";
        break;
      case Source::kEntryKey:
        if (decoded) SetText(entry.key, &v);
        break;
      case Source::kEntryKeyNumber:
        if (decoded) SetInteger(entry.keyNumber, &v);
        break;
      case Source::kEntryDump:
        v.kind = Value::kBlob;
        v.bytes = entry.dump;
        break;
      default:
        break;
    }
  }
}

}  // namespace exchange
