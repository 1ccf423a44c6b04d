// A row of an import back to the bytes of its record, the exact inverse of
// the export's row of a record (exchange/table_layout.h): texts from UTF-8
// to code page 437, padded with blanks to their fields' widths (the note to
// its length N); blobs and numbers to their bytes; the record status 0.
// Every value is checked: a character the code page does not have, a text
// longer than its field, a blob of the wrong size, a number out of range, a
// value of the wrong kind, a zero byte in a field a key is built from (the
// key builder cannot hold it), and the derived columns (activity_date_iso)
// against what the record gives. The record number is never used.
//
// The tables of dropped records (dropped_customers, dropped_activities) hold
// the same columns beside those of the report's entry (entry, report_offset,
// copies, reason, duplicate_key, key_number, dump): those are not used for
// the record (the operator edits the record's columns, the dump keeps the
// bytes as the report has them); only a row of reason "duplicate" holds a
// record.
#pragma once

#include <string>
#include <vector>

#include "exchange/table_layout.h"

namespace dbimport {

class RecordEncoder {
 public:
  // Binds the table's columns to the input's columns (by name). False with
  // *error when a column of the table is missing (only the record number
  // and the ISO date may be), one is named twice, or the input has one the
  // table does not. typed: the input's values carry their kinds (else every
  // value is a text, as in CSV).
  bool Bind(const exchange::TableLayout& table, const std::vector<std::string>& columns,
            bool typed, std::string* error);

  // For a table of dropped records: whether the row holds a record to import
  // (its reason is "duplicate"); else false with *why naming the reason.
  // Always true for the tables of the stores.
  bool Importable(const exchange::Row& row, std::string* why) const;

  // The record of a row; false with *error "column C: what (value ...)".
  bool Encode(const exchange::Row& row, std::string* record, std::string* error);

 private:
  bool Place(const exchange::Column& c, const exchange::Value& v, std::string* record,
             std::string* error);
  bool Number(const exchange::Column& c, const exchange::Value& v, int64_t* n,
              std::string* error);
  bool Bytes(const exchange::Column& c, const exchange::Value& v, std::string* bytes,
             std::string* error);

  exchange::TableLayout table_;
  bool customers_ = true;
  bool typed_ = false;
  std::vector<int> input_;  // per column of the table: its input column, -1 when absent
  int reason_ = -1;         // the input column of the report entry's reason
  std::string text_;
  std::string bad_;
  exchange::Row derived_;
};

// A value as messages show it: in double quotes, control bytes as \xNN, cut
// after 60 characters.
std::string ShownValue(const exchange::Value& v);

}  // namespace dbimport
