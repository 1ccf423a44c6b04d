// The layout file: fields named inside the uninterpreted bytes become
// columns of the export (the rest of each range stays in blob columns), and
// every kind of bad input is refused with a message that says where and
// what.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dbexport/export_run.h"
#include "exchange/layout_file.h"
#include "tests/dbexport/export_fixture.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/temp_dir.h"

namespace dbexport_test {
namespace {

using LayoutFileTest = test_support::FreshStateTest;

// Calls the parser directly, without files or an export. Syntax and structure errors carry a line
// and column, while errors about a field's meaning name the table and the field.
TEST_F(LayoutFileTest, BadInputIsRefusedWithWhereAndWhat) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns count from 1: in {"customers": [} the stray brace is character 16. Ranges include both
  // ends, so offset 50 with width 2 reaches byte 51, where key 4 starts, and offset 33 overlaps a
  // field covering 30..33. Names are compared without regard to case, as Key_Field_2 and the pair
  // a and A show. The 33rd open bracket is the first one refused.
  const Case cases[] = {
      {"", "line 1, column 1: the document ends where a value should be"},
      {"[]", "line 1, column 1: the layout must be an object, not an array"},
      {"{\"customers\": [}", "line 1, column 16: unexpected character '}'"},
      {"{\n  \"customers\": [\n    {\"name\": \"a\" \"offset\": 30}]}",
       "line 3, column 18: expected ',' or '}' in an object"},
      {"{\"custom\": []}", "line 1, column 12: unknown member \"custom\" (the layout has customers, activities)"},
      {"{\"customers\": [], \"customers\": []}", "line 1, column 19: member \"customers\" given twice"},
      {"{\"customers\": {}}", "line 1, column 15: \"customers\" must be an array, not an object"},
      {"{\"customers\": [{\"name\": \"a\", \"offset\": 30, \"width\": 2}]}",
       "line 1, column 16: customers field without \"type\""},
      {"{\"customers\": [{\"name\": \"a\", \"offset\": -1, \"width\": 2, \"type\": \"text\"}]}",
       "line 1, column 40: \"offset\" must be a whole number from 0 to 65535"},
      {"{\"customers\": [{\"name\": \"a\", \"offset\": 1.5, \"width\": 2, \"type\": \"text\"}]}",
       "line 1, column 40: \"offset\" must be a whole number from 0 to 65535"},
      {"{\"customers\": [{\"name\": \"a\", \"offset\": 30, \"width\": 2, \"type\": \"date\"}]}",
       "line 1, column 64: \"type\" must be \"text\", \"blob\", \"unsigned\" or \"signed\""},
      {"{\"customers\": [{\"name\": \"a\", \"offset\": 30, \"width\": 2, \"type\": \"text\", \"x\": 1}]}",
       "line 1, column 77: unknown member \"x\" (a field has name, offset, width, type)"},
      {"{\"customers\": [{\"name\": \"a b\", \"offset\": 30, \"width\": 2, \"type\": \"text\"}]}",
       "customers: field \"a b\": a name is letters, digits and _ (not a digit first), at most 64"},
      {"{\"customers\": [{\"name\": \"x\\\"; DROP TABLE customers; --\", \"offset\": 30, "
       "\"width\": 2, \"type\": \"text\"}]}",
       "customers: field \"x\"; DROP TABLE customers; --\": a name is letters"},
      {"{\"customers\": [{\"name\": \"Key_Field_2\", \"offset\": 30, \"width\": 2, \"type\": \"text\"}]}",
       "customers: field \"Key_Field_2\": the table has a column of that name already"},
      {"{\"customers\": [{\"name\": \"uninterpreted_31\", \"offset\": 30, \"width\": 2, \"type\": \"text\"}]}",
       "customers: field \"uninterpreted_31\": names starting with uninterpreted_ are kept"},
      {"{\"customers\": [{\"name\": \"a\", \"offset\": 50, \"width\": 2, \"type\": \"text\"}]}",
       "customers: field \"a\": offset 50, width 2 is not inside the uninterpreted bytes (30..50, 83..296)"},
      {"{\"activities\": [{\"name\": \"a\", \"offset\": 79, \"width\": 1, \"type\": \"blob\"}]}",
       "activities: field \"a\": offset 79, width 1 is not inside the uninterpreted bytes (80..89)"},
      {"{\"customers\": [{\"name\": \"a\", \"offset\": 30, \"width\": 4, \"type\": \"text\"},"
       "{\"name\": \"b\", \"offset\": 33, \"width\": 2, \"type\": \"text\"}]}",
       "customers: field \"b\": overlaps field \"a\""},
      {"{\"customers\": [{\"name\": \"a\", \"offset\": 30, \"width\": 3, \"type\": \"unsigned\"}]}",
       "customers: field \"a\": a number is 1, 2 or 4 bytes wide"},
      {"{\"customers\": [{\"name\": \"a\", \"offset\": 30, \"width\": 0, \"type\": \"blob\"}]}",
       "customers: field \"a\": the width must be at least 1"},
      {"{\"customers\": [{\"name\": \"a\", \"offset\": 30, \"width\": 1, \"type\": \"blob\"},"
       "{\"name\": \"A\", \"offset\": 31, \"width\": 1, \"type\": \"blob\"}]}",
       "customers: field \"A\": named twice"},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
       "line 1, column 33: nested too deeply"},
      {"{\"customers\": []} x", "line 1, column 19: text after the end of the document"},
      {"{\"customers\": [\"\\ud800\"]}", "line 1, column 23: a lone surrogate in \\u escapes"},
  };
  for (const Case& c : cases) {
    // A new layout for each case keeps fields parsed before an error from reaching the next case.
    exchange::LayoutFile layout;
    const std::string error = exchange::ParseLayout(c.text, &layout);
    // rfind with position 0 can match at the start alone, so this is a prefix test and a row may
    // leave off the end of a long message. An empty error gives npos and fails as well.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << "\n  gave: " << error;
  }
}

// Runs a whole export with a layout and checks how the named fields cut the ranges 30..50 and
// 83..296 of a customer and 80..89 of an activity.
TEST_F(LayoutFileTest, NamedFieldsBecomeColumnsAndTheRestStaysBlobs) {
  test_support::TempDir temp;
  ASSERT_TRUE(temp.Make("/tmp/dbexport_layout_XXXXXX"));
  const std::string data = temp.path() + "/data";
  ASSERT_EQ(::mkdir(data.c_str(), 0777), 0);
  const Fixture f = MakeFixtureDatabase(data);
  // The customer fields are not listed by offset (83, 90, 40), yet the columns are expected in the
  // order of the record.
  test_support::WriteFileText(temp.path() + "/layout.json", R"({
    "customers": [
      {"name": "code", "offset": 83, "width": 4, "type": "unsigned"},
      {"name": "delta", "offset": 90, "width": 2, "type": "signed"},
      {"name": "tag", "offset": 40, "width": 11, "type": "text"}
    ],
    "activities": [ {"name": "flags", "offset": 84, "width": 1, "type": "blob"} ]
  })");
  const ExportRun run = Export({"--sqlite", temp.path() + "/x.db", "--layout",
                                temp.path() + "/layout.json", data});
  // Fatal, because the checks below would have no database to read.
  ASSERT_EQ(run.exitCode, dbexport::kExitExported) << run.err;

  const Table c = ReadSqliteTable(temp.path() + "/x.db", "customers");
  // The tag covers 40..50 and so ends its range, leaving no blob after it. In the second range
  // code takes 83..86 and delta 90..91, which leaves blobs at 87 and 92.
  EXPECT_EQ(c.columns, (std::vector<std::string>{
                           "record", "customer_number", "key_field_2", "key_field_3",
                           "uninterpreted_30", "tag", "key_field_4", "code",
                           "uninterpreted_87", "delta", "uninterpreted_92"}));
  // Row 2 is customer 000002 (record 1): its bytes from the fixture.
  const std::vector<Cell>& plain = f.customers.rows[1];
  // Cells 4 and 6 are the two raw ranges, so an index into them is the record offset less 30 or
  // less 83.
  const std::string gap30 = plain[4].bytes, gap83 = plain[6].bytes;
  const std::vector<Cell>& row = c.rows[1];
  EXPECT_EQ(row[4], Blob(test_support::Bytes(gap30.begin(), gap30.begin() + 10)));
  EXPECT_EQ(row[5], Txt(gap30.substr(10, 11)));  // bytes 10..20 of the pattern: ASCII
  // Goes through uint8_t because a negative char would be sign-extended and spoil the higher bytes
  // of the OR.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(gap83[i]); };
  // Little-endian: the pattern starts 3, 10, 17, 24, which gives 3 + 2560 + 1114112 + 402653184 =
  // 403769859. The top byte is widened first because in a 32-bit int a value from 128 up would
  // reach the sign bit.
  EXPECT_EQ(row[7], Int(byte(0) | byte(1) << 8 | byte(2) << 16 | int64_t{byte(3)} << 24));
  EXPECT_EQ(row[8], Blob(test_support::Bytes(gap83.begin() + 4, gap83.begin() + 7)));
  // Offset 90 is byte 7 of the range. Bytes 52 and 59 give 52 + 59 * 256 = 15156; the cast to
  // int16_t would make a value from 32768 up negative, as a signed field needs.
  EXPECT_EQ(row[9], Int(static_cast<int16_t>(byte(7) | byte(8) << 8)));
  EXPECT_EQ(row[10], Blob(test_support::Bytes(gap83.begin() + 9, gap83.end())));

  const Table a = ReadSqliteTable(temp.path() + "/x.db", "activities");
  // One byte taken at 84 splits 80..89 into blobs of four and five bytes.
  EXPECT_EQ(a.columns, (std::vector<std::string>{
                           "record", "customer_number", "activity_date", "activity_date_iso",
                           "key_rest", "activity_text", "uninterpreted_80", "flags",
                           "uninterpreted_85", "note_length", "note", "tail"}));
}

// Neither call names a data directory, so the layout error has to be the one reported.
TEST_F(LayoutFileTest, AMissingOrBadLayoutFileStopsTheExport) {
  test_support::TempDir temp;
  ASSERT_TRUE(temp.Make("/tmp/dbexport_layout_XXXXXX"));
  ExportRun run = Export({"--csv", temp.path() + "/c", "--layout", temp.path() + "/none.json"});
  EXPECT_EQ(run.exitCode, dbexport::kExitCannotRun);
  EXPECT_EQ(run.err, "dbexport: layout " + temp.path() + "/none.json: No such file or directory\n");
  test_support::WriteFileText(temp.path() + "/bad.json", "{\"customers\": 1}");
  run = Export({"--csv", temp.path() + "/c", "--layout", temp.path() + "/bad.json"});
  EXPECT_EQ(run.exitCode, dbexport::kExitCannotRun);
  // The parser's own message follows the file's path, and here it is compared in full rather than
  // as a prefix.
  EXPECT_EQ(run.err, "dbexport: layout " + temp.path() +
                         "/bad.json: line 1, column 15: \"customers\" must be an array, not a "
                         "number\n");
  // The output directory c must not have been created by either run.
  EXPECT_EQ(test_support::DirectoryNames(temp.path()), std::vector<std::string>{"bad.json"});
}

}  // namespace
}  // namespace dbexport_test
