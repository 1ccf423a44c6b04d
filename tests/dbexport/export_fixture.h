// Test support for dbexport: a small database of every field kind, its
// data files written byte by byte from the record layouts and the section
// layout, its indexes built by the built rekey (data-fix mode off); the
// rows an export must give for it, written out by hand; the export run
// in-process with its standard output and standard error caught; and
// readers of the three output formats that use no code of the program (the
// SQLite library, a CSV parser of RFC 4180, nlohmann's JSON parser).
//
//   data file      slot 0: FreeHead(4) FreeCount(4) UsedCount(4)
//                  record length(4) key count(4) NotClosed(1), zeros to the
//                  slot's end; slot n at n * slot length
//   customer       status(4)=0 number(6) key2(10) key3(10) bytes(21)
//                  key4(32) bytes(214)
//   activity       status(4)=0 customer(6) YY MM DD rest(4) text(60)
//                  bytes(10) N(2) note(N)
//   head section   data(S-6) count(2) next(4)
//   continuation   1, data(S-7) count(2) next(4)
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/directory_snapshot.h"
#include "tests/support/files.h"
#include "tests/support/program_paths.h"
#include "tests/support/temp_dir.h"

namespace dbexport_test {

using test_support::Bytes;

// One exported value as the test expects it: null, an integer, a text
// (UTF-8) or a blob (raw bytes).
struct Cell {
  enum Kind { kNull, kInteger, kText, kBlob };
  Kind kind = kNull;
  int64_t integer = 0;
  std::string bytes;
  bool operator==(const Cell&) const = default;
};
Cell Null();
Cell Int(int64_t n);
Cell Txt(std::string s);
Cell Blob(const Bytes& b);
std::string Hex(const std::string& bytes);
void PrintTo(const Cell& c, std::ostream* os);

struct Table {
  std::vector<std::string> columns;
  std::vector<Cell::Kind> types;  // of each column
  std::vector<std::vector<Cell>> rows;
};

// The fixture database: customers (and after them one freed slot, which
// the rebuild carries over) and activities, and the tables an
// export of it must give (record numbers of activities excepted: the
// rebuild numbers sections, so the tests compare those by key).
struct Fixture {
  Table customers;
  Table activities;
  int64_t customerCount = 0;
  int64_t activityCount = 0;
};

// Writes the fixture's data files into dir and rebuilds them with rekey.
Fixture MakeFixtureDatabase(const std::string& dir);

// A temporary directory (from a mkdtemp pattern) with the subdirectories
// data (with the fixture database when withFixture) and out.
struct ExportDirs {
  ::testing::AssertionResult Make(const std::string& pattern, bool withFixture);
  test_support::TempDir temp;
  std::string data, out;
};

struct ExportRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// dbexport's program in this process, with args.
ExportRun Export(const std::vector<std::string>& args);

// Readers of the outputs (a column's type decides the cell kind for the
// text formats: blobs are hexadecimal there).
Table ReadSqliteTable(const std::string& file, const std::string& table);
Table ReadCsvTable(const std::string& file, const Table& like);
Table ReadJsonLinesTable(const std::string& file, const Table& like);

// Every file of a directory with its bytes and modification time.
using test_support::FileState;
using test_support::Snapshot;

// Sets byte at of file to value.
void PatchByte(const std::string& file, size_t at, uint8_t value);

}  // namespace dbexport_test
