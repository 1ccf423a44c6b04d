// What every output format implements: the tables one after the other,
// each begun with its layout, its rows in order, then ended; at the end
// Commit makes the whole output appear at once, and an output destroyed
// without a commit leaves nothing behind.
#pragma once

#include <memory>
#include <string>

#include "exchange/table_layout.h"

namespace dbexport {

using exchange::Row;
using exchange::TableLayout;
using exchange::Value;

class TableWriter {
 public:
  virtual ~TableWriter() = default;
  virtual bool BeginTable(const TableLayout& table, std::string* error) = 0;
  virtual bool WriteRow(const Row& row, std::string* error) = 0;
  virtual bool EndTable(std::string* error) = 0;
  // replace: existing output files of the same names are replaced.
  virtual bool Commit(bool replace, std::string* error) = 0;
};

enum class Format { kSqlite, kCsv, kJsonLines };

// The writer of a format: target is the SQLite file, or the directory that
// receives <table>.csv / <table>.jsonl.
std::unique_ptr<TableWriter> MakeSqliteWriter(const std::string& target);
std::unique_ptr<TableWriter> MakeCsvWriter(const std::string& target);
std::unique_ptr<TableWriter> MakeJsonLinesWriter(const std::string& target);

// The files an output of the format makes (to refuse existing ones early).
std::string OutputFileName(Format format, const std::string& target, const std::string& table);

// Lower-case hexadecimal digits of bytes (blobs in CSV and JSON Lines).
void AppendHex(const std::string& bytes, std::string* out);

}  // namespace dbexport
