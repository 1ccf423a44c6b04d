// The tables an export writes: the columns of the customers and activities
// tables, where each column's value comes from in a record, and the values
// of one record as a row.
//
// customers (one 297-byte record of CUSTDB._DA):
//   column             from                        as
//   record             the record's number         integer
//   customer_number    offset 4, 6 bytes (key 1)   text
//   key_field_2        offset 10, 10 bytes         text
//   key_field_3        offset 20, 10 bytes         text
//   uninterpreted_30   offset 30, 21 bytes         blob
//   key_field_4        offset 51, 32 bytes         text
//   uninterpreted_83   offset 83, 214 bytes        blob
// activities (one chained record of ACTDB._DA, 92 + N bytes):
//   record             the head's record number    integer
//   customer_number    offset 4, 6 bytes           text
//   activity_date      offset 10, 6 bytes (YYMMDD) text
//   activity_date_iso  the date of the key         text 19YY-MM-DD, or null
//                                                  when the date is not valid
//   key_rest           offset 16, 4 bytes          text
//   activity_text      offset 20, 60 bytes         text
//   uninterpreted_80   offset 80, 10 bytes         blob
//   note_length        offset 90, N (16-bit LE)    integer
//   note               offset 92, N bytes          text
//   tail               bytes after the note        blob, null when none
// Texts are code page 437 decoded to UTF-8, trailing blanks removed. The
// record status (offset 0, 4 bytes) is 0 in every live record and is not
// exported. A field that lies beyond a record's stored length is null; one
// that is cut by it holds what was stored.
//
// dropped_customers, dropped_activities (one entry of CUSTDB._MS / ACTDB._MS,
// the rebuild's report of the records it dropped; report entries once each,
// in the order of the report):
//   entry              the entry's place in the report: 1 for the first,
//                      every entry counted (copies and torn ones)   integer
//   report_offset      the entry's first byte in the report        integer
//   copies             the report's entries of the same bytes      integer
//   reason             "duplicate", "not readable" or "torn"        text
//   duplicate_key      duplicate: the key the entry names           text, else null
//   key_number         duplicate: the key it was refused at         integer, else null
//   then the columns of the store's table (customers, activities) but
//   record, decoded from a duplicate's dump as a live record; null for
//   the other reasons
//   dump               the dumped bytes: a duplicate's record, a record
//                      not readable's slot (512 bytes); torn: the
//                      entry's bytes as the report holds them      blob
//
// A layout file (layout_file.h) names fields inside the uninterpreted byte
// ranges (customers 30..50 and 83..296, activities 80..89); what no named
// field covers stays in blob columns uninterpreted_<offset>.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "appdb/report_reader.h"

namespace exchange {

enum class ColumnType { kInteger, kText, kBlob };

// How a column's value is taken from a record.
enum class Source {
  kRecordNumber,  // the record's number in its data file
  kText,          // offset/width bytes, code page 437 to UTF-8, trimmed
  kBlob,          // offset/width bytes as they are
  kUnsigned,      // offset/width (1, 2 or 4) bytes, little-endian, unsigned
  kSigned,        // the same, two's complement
  kIsoDate,       // the activity date as 19YY-MM-DD when valid, else null
  kNote,          // offset 92, N bytes (N at offset 90), as text
  kTail,          // the bytes after 92 + N up to the record's end, as a blob
  // Of a report entry (the dropped tables), not of the record:
  kEntryPosition,  // its place in the report
  kEntryOffset,    // its first byte in the report
  kEntryCopies,    // how many entries of the report it is
  kEntryReason,    // "duplicate", "not readable", "torn"
  kEntryKey,       // a duplicate's key
  kEntryKeyNumber,  // a duplicate's key number
  kEntryDump,      // the dumped bytes
};

struct Column {
  std::string name;
  ColumnType type = ColumnType::kText;
  Source source = Source::kText;
  uint32_t offset = 0;
  uint32_t width = 0;
};

// A field a layout file names: name, offset, width and type.
struct NamedField {
  std::string name;
  uint32_t offset = 0;
  uint32_t width = 0;
  Source source = Source::kText;  // kText, kBlob, kUnsigned or kSigned
};

struct TableLayout {
  std::string name;  // "customers" or "activities"
  std::vector<Column> columns;
};

// A byte range the record layouts leave uninterpreted: [begin, end).
struct ByteRange {
  uint32_t begin;
  uint32_t end;
};
const std::vector<ByteRange>& CustomerUninterpreted();
const std::vector<ByteRange>& ActivityUninterpreted();

// The tables with the named fields split out of the uninterpreted ranges.
// REQUIRES: the fields passed CheckNamedFields.
TableLayout CustomerTable(const std::vector<NamedField>& named = {});
TableLayout ActivityTable(const std::vector<NamedField>& named = {});
// The table of a store's report entries beside the store's table `live`.
TableLayout DroppedTable(const TableLayout& live);

// "" when the named fields fit the table: each lies inside one of its
// uninterpreted ranges, none overlaps another, widths of numbers are 1, 2
// or 4, names are identifiers ([A-Za-z_][A-Za-z0-9_]*, at most 64
// characters) that no other column of the table has (ignoring case).
// Otherwise what is wrong, naming the field.
std::string CheckNamedFields(const std::vector<NamedField>& named,
                             const std::vector<ByteRange>& ranges, bool customers);

struct Value {
  enum Kind { kNull, kInteger, kText, kBlob };
  Kind kind = kNull;
  int64_t integer = 0;
  std::string bytes;  // UTF-8 text or raw bytes
};
using Row = std::vector<Value>;

// The row of a record of `length` bytes with number `record` (row is
// resized to the table's columns; its strings are reused).
void FillRow(const TableLayout& table, const uint8_t* data, uint32_t length, int32_t record,
             Row* row);
// The row of one entry of a report (a dropped table).
void FillDroppedRow(const TableLayout& table, const appdb::ReportEntry& entry, Row* row);

}  // namespace exchange
