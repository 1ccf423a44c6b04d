// Where an import reads its rows: one table at a time of the input that
// dbexport writes (a SQLite database, or a directory of CSV or JSON Lines
// files), each row as values of the columns the input names. CSV carries
// no types: its values are texts, an empty unquoted field null. JSON Lines
// and SQLite give integers, texts, blobs (SQLite only) and nulls as typed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "exchange/table_layout.h"

namespace dbimport {

using exchange::Row;
using exchange::Value;

enum class InputFormat { kSqlite, kCsv, kJsonLines };

class RowSource {
 public:
  virtual ~RowSource() = default;
  // The table's file or table is there.
  virtual bool HasTable(const std::string& table) = 0;
  // Starts reading the table from its first row; false with *error.
  virtual bool Open(const std::string& table, std::string* error) = 0;
  // The column names, in their order in the input.
  const std::vector<std::string>& columns() const { return columns_; }
  // The next row (one value per column). False at the end, or on a
  // malformed row or a read failure with *error set (naming the row).
  virtual bool Next(Row* row, std::string* error) = 0;
  // The row just read, from 1.
  int64_t row() const { return row_; }
  // The last Next failed on a malformed row (else on a read failure).
  bool malformed() const { return malformed_; }
  // Whether values are typed (else every value is a text or null).
  virtual bool typed() const = 0;
  // Where the table is, for messages ("in.db, table customers").
  virtual std::string Where(const std::string& table) const = 0;

 protected:
  std::vector<std::string> columns_;
  int64_t row_ = 0;
  bool malformed_ = false;
};

// The source of a format: path is the SQLite file or the directory of the
// files <table>.csv / <table>.jsonl.
std::unique_ptr<RowSource> MakeRowSource(InputFormat format, const std::string& path);
std::unique_ptr<RowSource> MakeSqliteSource(const std::string& path);
std::unique_ptr<RowSource> MakeCsvSource(const std::string& dir);
std::unique_ptr<RowSource> MakeJsonLinesSource(const std::string& dir);

}  // namespace dbimport
