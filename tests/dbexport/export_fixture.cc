// The dbexport test fixture (export_fixture.h).
#include "tests/dbexport/export_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "dbexport/program.h"
#include "tests/support/child_process.h"
#include "tests/support/data_file_images.h"
#include "tests/support/le_bytes.h"

namespace dbexport_test {

namespace {

using test_support::Put16;
using test_support::Put32;

// The fields of the customer layout add up to this: 4 + 6 + 10 + 10 + 21 + 32 + 214 = 297. A
// change to one width moves the offsets in CustomerRecord too.
constexpr uint32_t kCustomerSize = 297;
constexpr uint32_t kSection = 512;

using test_support::ChainedFile;
using test_support::DataFile;
using test_support::DataHeader;

// The text padded with blanks to width bytes.
void PutField(Bytes& record, size_t at, std::string_view text, size_t width) {
  // ASSERT_LE needs a function returning void, and it leaves just this one: the caller goes on
  // with the field still zero, and the test is marked as failed.
  ASSERT_LE(text.size(), width);
  test_support::PutField(record, at, text, width);
}

// The gaps are named by their offset in the record and are copied without a length check. gap30
// must be 21 bytes (30..50, up to key4 at 51) and gap83 214 bytes (83..296, the record's end); a
// longer one would overwrite the next field or run past the buffer.
struct CustomerSpec {
  std::string number, key2, key3, key4;  // code page 437 bytes
  Bytes gap30, gap83;
};

Bytes CustomerRecord(const CustomerSpec& c) {
  // The zero fill also sets the status in bytes 0..3, and status 0 is what makes the record live.
  Bytes r(kCustomerSize, 0);
  PutField(r, 4, c.number, 6);
  PutField(r, 10, c.key2, 10);
  PutField(r, 20, c.key3, 10);
  std::copy(c.gap30.begin(), c.gap30.end(), r.begin() + 30);
  PutField(r, 51, c.key4, 32);
  std::copy(c.gap83.begin(), c.gap83.end(), r.begin() + 83);
  return r;
}

struct ActivitySpec {
  std::string key16, text;
  Bytes gap80;
  std::string note;
};

Bytes ActivityRecord(const ActivitySpec& a) {
  // The fixed part is 4 + 16 + 60 + 10 + 2 = 92 bytes and the note follows unpadded, so the note
  // "short" gives a record of 97 bytes.
  Bytes r(92 + a.note.size(), 0);
  PutField(r, 4, a.key16, 16);
  PutField(r, 20, a.text, 60);
  std::copy(a.gap80.begin(), a.gap80.end(), r.begin() + 80);
  Put16(r, 90, static_cast<uint32_t>(a.note.size()));
  std::copy(a.note.begin(), a.note.end(), r.begin() + 92);
  return r;
}

// Byte i is i * mul + add modulo 256, so a shifted or swapped range shows up in a comparison.
// Pattern(21, 13, 200) starts 200, 213, 226, 239, 252, 9, the last being 265 - 256.
Bytes Pattern(size_t n, int mul, int add) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * mul + add) & 0xFF);
  return b;
}

// The longest note: 9600 bytes of every byte from 32 to 254, in turn,
// ending in a letter (so nothing is trimmed).
std::string LongestNote() {
  std::string n;
  // 9600 is 43 rounds of 223 plus 11, so the last byte would be 32 + 10, a '*', before it is
  // replaced.
  for (size_t i = 0; i < 9600; ++i) n.push_back(static_cast<char>(32 + i % 223));
  n.back() = 'Z';
  return n;
}

// The UTF-8 form of the same bytes, from the code page's table written out
// for the bytes from 128 up.
std::string Utf8OfCp437(const std::string& bytes) {
  static const char* const kHigh[128] = {
      "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
      "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
      "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
      "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
      "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
      "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
      "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
      "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0"};
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, byte 0x81 is negative and would pass as less than 128. As unsigned it
    // is 129 and picks entry 1, "ü".
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < 128) out.push_back(c);
    else out += kHigh[b - 128];
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  // Takes two digits at a time, so "0aff" gives the bytes 0x0A and 0xFF; a single digit left at
  // the end is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string ReadAll(std::FILE* f) {
  std::string s;
  // The program left the position at the end of what it wrote, and a stream opened for update must
  // be repositioned or flushed between writing and reading.
  std::rewind(f);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
  return s;
}

// Gives a value from a text format the kind its column should have, so that it compares equal to
// the expected cell. Callers deal with null first, because a kNull type would fall to the default
// and become a text. std::stoll throws when an integer column holds no number.
Cell FromText(Cell::Kind type, const std::string& text) {
  switch (type) {
    case Cell::kInteger: return Int(std::stoll(text));
    case Cell::kBlob: return Blob(test_support::Text(Unhex(text)));
    default: return Txt(text);
  }
}

}  // namespace

// Each maker leaves the members its kind doesn't use at their defaults, because the defaulted ==
// compares every member. Null() and Int(0) therefore differ in kind alone.
Cell Null() { return Cell{}; }
Cell Int(int64_t n) { return Cell{Cell::kInteger, n, {}}; }
Cell Txt(std::string s) { return Cell{Cell::kText, 0, std::move(s)}; }
Cell Blob(const Bytes& b) { return Cell{Cell::kBlob, 0, std::string(b.begin(), b.end())}; }

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (const char c : bytes) {
    // Without the cast a signed char 0x81 would be widened to ffffff81 and cut to "ff" by the
    // three-byte buffer, which holds two digits and the terminator.
    std::snprintf(two, sizeof two, "%02x", static_cast<uint8_t>(c));
    out += two;
  }
  return out;
}

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it
// must stay in the namespace of Cell.
void PrintTo(const Cell& c, std::ostream* os) {
  switch (c.kind) {
    case Cell::kNull: *os << "null"; break;
    case Cell::kInteger: *os << c.integer; break;
    case Cell::kText: *os << '"' << c.bytes << '"'; break;
    case Cell::kBlob: *os << "x'" << Hex(c.bytes) << "'"; break;
  }
}

// Builds both data files from the specs, writes the expected rows beside them, and runs rekey
// last, since it needs both files in place. The directory must exist already.
Fixture MakeFixtureDatabase(const std::string& dir) {
  Fixture f;
  // Customers in slot order; the rebuild keeps it, so slot n is record n.
  const std::vector<CustomerSpec> customers = {
      {"000002", "M\x81ller", "K3", "  \x8Erger Co", Pattern(21, 1, 0), Pattern(214, 7, 3)},
      {"000001", "", "", "", Bytes(21, ' '), Bytes(214, ' ')},
      {"000003", "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89",
       "\xC9\xCD\xBB\xB0\xB1\xB2\xDB\xE1\xF1\xFF", "Smith, \"J\" \xA4\xA5\xA8",
       Pattern(21, 13, 200), Pattern(214, 1, 0)},
      {"12", "a\tb", "x\r\ny", "trailing   ", Pattern(21, 3, 1), Pattern(214, 11, 5)},
  };
  // After them a freed slot (a customer deleted by the application): the
  // rebuild carries it over as a slot that is neither live nor free.
  std::vector<Bytes> slots;
  for (const CustomerSpec& c : customers) slots.push_back(CustomerRecord(c));
  Bytes freed = CustomerRecord({"000009", "Gone", "", "", Bytes(21, 1), Bytes(214, 2)});
  // Replaces the live status 0 that CustomerRecord left.
  Put32(freed, 0, -1);
  slots.push_back(freed);
  DataHeader cust;
  // Slot 0 is the header and records count from 1, so after the push the size, 5, is the number of
  // the freed slot.
  cust.freeHead = static_cast<int32_t>(slots.size());
  cust.freeCount = 1;
  cust.slotSize = kCustomerSize;
  test_support::WriteFileBytes(dir + "/CUSTDB._DA", DataFile(cust, slots));

  // Columns and types run in parallel: the CSV and JSON readers look up the type by column
  // position. The number in an uninterpreted_ name is the offset of the range in the record.
  f.customers.columns = {"record", "customer_number", "key_field_2", "key_field_3",
                         "uninterpreted_30", "key_field_4", "uninterpreted_83"};
  f.customers.types = {Cell::kInteger, Cell::kText, Cell::kText, Cell::kText,
                       Cell::kBlob, Cell::kText, Cell::kBlob};
  // The record number counts from 1, hence the - 1. The key texts are passed as literals rather
  // than derived from the spec, so trimming and code page conversion are compared with values
  // written by hand; just the raw gaps come from the spec.
  const auto customerRow = [&](int record, const char* number, const char* k2, const char* k3,
                               const char* k4) {
    const CustomerSpec& c = customers[record - 1];
    f.customers.rows.push_back(
        {Int(record), Txt(number), Txt(k2), Txt(k3), Blob(c.gap30), Txt(k4), Blob(c.gap83)});
  };
  // Key 1 order: 000001, 000002, 000003, "12    ".
  customerRow(2, "000001", "", "", "");
  // Byte 0x81 becomes "ü" and 0x8E "Ä", and the leading blanks of key 4 stay.
  customerRow(1, "000002", "Müller", "K3", "  Ärger Co");
  // Ten bytes fill key 2 to its full width. The 0xFF that ends key 3 becomes U+00A0 and must not
  // be trimmed like a blank.
  customerRow(3, "000003", "Çüéâäàåçêë", "╔═╗░▒▓█ß±\u00A0", "Smith, \"J\" ñÑ¿");
  // The number is stored padded as "12    " and sorts last because '1' is greater than '0'.
  // Trailing blanks are gone from the expected texts.
  customerRow(4, "12", "a\tb", "x\r\ny", "trailing");
  f.customerCount = 4;

  const std::string longest = LongestNote();
  // The first member is customer, date and rest in one: "0000019912310001" is customer 000001,
  // date 991231, rest 0001.
  const std::vector<ActivitySpec> activities = {
      {"0000019912310001", "Call about order", Pattern(10, 1, 1), "short"},
      {"0000019902300002", "", Bytes(10, 0), ""},
      {"0000039602290003", "Line1\r\nLine2, \"q\"", Pattern(10, 5, 9), "note  "},
      {"0000030002290004", "The longest note", Pattern(10, 17, 0), longest},
      {"9999999901010005", "No such customer", Bytes(10, ' '), "orphan"},
      {"000002AB01010006", "Letters in the year", Pattern(10, 3, 3), "\x84\x94\x81"},
      {"000002 901010007", "Year of one digit", Pattern(10, 2, 2), "x"},
  };
  ChainedFile act(kSection);
  // Starts at 1 because slot 0 holds the data header.
  int32_t next = 1;
  for (const ActivitySpec& a : activities) {
    const Bytes r = ActivityRecord(a);
    // By the section layout a head holds 506 bytes and a continuation 505. The longest note makes
    // a record of 9692 bytes, which needs a head and 19 continuations; the other records fit in
    // their head.
    act.PutRecord(r, act.NextSlots(r.size(), &next));
  }
  test_support::WriteFileBytes(dir + "/ACTDB._DA", act.Build());

  f.activities.columns = {"record", "customer_number", "activity_date", "activity_date_iso",
                          "key_rest", "activity_text", "uninterpreted_80", "note_length",
                          "note", "tail"};
  f.activities.types = {Cell::kInteger, Cell::kText, Cell::kText, Cell::kText, Cell::kText,
                        Cell::kText, Cell::kBlob, Cell::kInteger, Cell::kText, Cell::kBlob};
  // The index counts from 0 here, unlike the record number of customerRow. The record column is
  // left null, so a test must compare it apart from the other columns.
  const auto activityRow = [&](size_t i, const char* customer, const char* date, Cell iso,
                               const char* rest, const std::string& text,
                               const std::string& note) {
    const ActivitySpec& a = activities[i];
    // The note length counts stored bytes, not the exported text: "note  " gives 6 although the
    // text is "note", and the three bytes of "äöü" give 3 although their UTF-8 form has 6.
    f.activities.rows.push_back({Null(), Txt(customer), Txt(date), iso, Txt(rest), Txt(text),
                                 Blob(a.gap80), Int(static_cast<int64_t>(a.note.size())),
                                 Txt(note), Null()});
  };
  // Key 1 order (bytes): 000001990230 < 000001991231 < "000002 9" < 000002AB
  // < 000003000229 < 000003960229 < 999999.
  activityRow(1, "000001", "990230", Null(), "0002", "", "");
  activityRow(0, "000001", "991231", Txt("1999-12-31"), "0001", "Call about order", "short");
  // The blank in the year counts as a zero, so " 9" is read as 1909.
  activityRow(6, "000002", " 90101", Txt("1909-01-01"), "0007", "Year of one digit", "x");
  // Letters make no year, so the ISO date is null while the raw date is still exported.
  activityRow(5, "000002", "AB0101", Null(), "0006", "Letters in the year", "äöü");
  // Years belong to 19YY, and 1900 was no leap year, so 000229 is no date; 960229 in the next row
  // is one.
  activityRow(3, "000003", "000229", Null(), "0004", "The longest note", Utf8OfCp437(longest));
  activityRow(2, "000003", "960229", Txt("1996-02-29"), "0003", "Line1\r\nLine2, \"q\"", "note");
  activityRow(4, "999999", "990101", Txt("1999-01-01"), "0005", "No such customer", "orphan");
  f.activityCount = 7;

  // The records the data-fix mode would reject (short fields, bad dates, an
  // unknown customer) are what the export must show: rebuilt unchecked, in
  // a build with the mode on by default too.
  const test_support::ChildResult rekey =
      test_support::RunProgram(test_support::kRekeyPath, {"--no-data-fix"}, dir, "y\n");
  // ASSERT_EQ can't be used in a function that returns a value. After a failed rekey the fixture
  // is still returned, with the test marked as failed.
  EXPECT_EQ(rekey.exitCode, 0) << rekey.output;
  return f;
}

::testing::AssertionResult ExportDirs::Make(const std::string& pattern, bool withFixture) {
  if (::testing::AssertionResult made = temp.Make(pattern); !made) return made;
  data = temp.path() + "/data";
  out = temp.path() + "/out";
  if (::mkdir(out.c_str(), 0777) != 0) return ::testing::AssertionFailure() << "mkdir " << out;
  // Without the fixture, data is a path that does not exist yet; the caller creates it if needed.
  if (!withFixture) return ::testing::AssertionSuccess();
  if (::mkdir(data.c_str(), 0777) != 0) return ::testing::AssertionFailure() << "mkdir " << data;
  MakeFixtureDatabase(data);
  return ::testing::AssertionSuccess();
}

ExportRun Export(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ExportRun r;
  r.exitCode = dbexport::RunProgram(args, out, err);
  std::fflush(out);
  std::fflush(err);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}

// The types member stays empty, since SQLite gives each value's kind itself. If opening or
// preparing fails, st stays null, both loops are skipped and an empty table comes back.
Table ReadSqliteTable(const std::string& file, const std::string& table) {
  Table t;
  sqlite3* db = nullptr;
  // Read-only without the create flag makes a missing file an error instead of a new, empty
  // database.
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // A SELECT without ORDER BY promises no order, and tests pick rows by position.
  const std::string sql = "SELECT * FROM " + table + " ORDER BY rowid";
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  for (int i = 0; st != nullptr && i < sqlite3_column_count(st); ++i) {
    t.columns.push_back(sqlite3_column_name(st, i));
  }
  while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
    std::vector<Cell> row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL: row.push_back(Null()); break;
        case SQLITE_INTEGER: row.push_back(Int(sqlite3_column_int64(st, i))); break;
        case SQLITE_TEXT:
          row.push_back(Txt(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                        sqlite3_column_bytes(st, i))));
          break;
        // Blobs land here. SQLite returns a null pointer for a blob of length zero, and adding 0
        // to it gives an empty range.
        default: {
          const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, i));
          row.push_back(Blob(Bytes(p, p + sqlite3_column_bytes(st, i))));
        }
      }
    }
    t.rows.push_back(row);
  }
  // The statement must go first: sqlite3_close refuses to close a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return t;
}

// Works in two passes: the bytes are first split into records of raw fields, then the first record
// names the columns and the others become cells. Only the types of like are used, not its rows.
Table ReadCsvTable(const std::string& file, const Table& like) {
  // RFC 4180: fields separated by commas, records by CR LF; a quoted field
  // may hold commas, CR LF and doubled quotes. An empty unquoted field is
  // null.
  const Bytes b = test_support::ReadFileBytes(file);
  const std::string s(b.begin(), b.end());
  // The flag says whether the field was quoted, which is what tells an empty text from a null.
  std::vector<std::vector<std::pair<std::string, bool>>> records;
  std::vector<std::pair<std::string, bool>> record;
  std::string field;
  bool quoted = false;
  size_t i = 0;
  while (i < s.size()) {
    if (field.empty() && !quoted && s[i] == '"') {
      quoted = true;
      ++i;
      while (i < s.size()) {
        // The doubled quote must be tested before the closing one, or "a""b" would end after the a
        // instead of giving a"b.
        if (s[i] == '"' && i + 1 < s.size() && s[i + 1] == '"') {
          field += '"';
          i += 2;
        } else if (s[i] == '"') {
          ++i;
          break;
        } else {
          field += s[i++];
        }
      }
      continue;
    }
    if (s[i] == ',') {
      record.emplace_back(field, quoted);
      field.clear();
      quoted = false;
      ++i;
    } else if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      record.emplace_back(field, quoted);
      records.push_back(record);
      record.clear();
      field.clear();
      quoted = false;
      i += 2;
    } else {
      // Stray characters are reported and then kept as data, so the loop moves on and the rest of
      // the file is still read.
      EXPECT_NE(s[i], '"') << "a quote inside an unquoted field at byte " << i;
      EXPECT_NE(s[i], '\n') << "a bare LF at byte " << i;
      field += s[i++];
    }
  }
  EXPECT_TRUE(field.empty() && record.empty()) << "the last record has no CR LF";
  Table t;
  if (records.empty()) return t;
  for (const auto& [name, q] : records[0]) t.columns.push_back(name);
  for (size_t r = 1; r < records.size(); ++r) {
    std::vector<Cell> row;
    for (size_t c = 0; c < records[r].size(); ++c) {
      const auto& [text, q] = records[r][c];
      // A quoted empty field goes on to FromText and becomes an empty text or blob.
      if (text.empty() && !q) row.push_back(Null());
      else row.push_back(FromText(c < like.types.size() ? like.types[c] : Cell::kText, text));
    }
    t.rows.push_back(row);
  }
  return t;
}

Table ReadJsonLinesTable(const std::string& file, const Table& like) {
  std::ifstream in(file, std::ios::binary);
  Table t;
  std::string line;
  while (std::getline(in, line)) {
    // The ordered type keeps members as written, whereas the default nlohmann object sorts them by
    // name. Both the type lookup by position and the comparison of names need the written order.
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(line);
    EXPECT_TRUE(j.is_object());
    std::vector<std::string> names;
    std::vector<Cell> row;
    size_t c = 0;
    for (const auto& [name, v] : j.items()) {
      names.push_back(name);
      const Cell::Kind type = c < like.types.size() ? like.types[c] : Cell::kText;
      ++c;
      if (v.is_null()) row.push_back(Null());
      else if (v.is_number_integer()) row.push_back(Int(v.get<int64_t>()));
      else if (v.is_string()) row.push_back(FromText(type, v.get<std::string>()));
      else ADD_FAILURE() << "unexpected JSON value " << v.dump();
    }
    // The first line sets the columns; the later ones must have the same names in the same order.
    if (t.columns.empty()) t.columns = names;
    EXPECT_EQ(names, t.columns);
    t.rows.push_back(row);
  }
  return t;
}

void PatchByte(const std::string& file, size_t at, uint8_t value) {
  Bytes b = test_support::ReadFileBytes(file);
  // Stops before anything is written when the offset is past the end, so the file never grows.
  ASSERT_LT(at, b.size());
  b[at] = value;
  test_support::WriteFileBytes(file, b);
}

}  // namespace dbexport_test
