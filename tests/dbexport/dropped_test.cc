// The rebuild reports exported: CUSTDB._MS and ACTDB._MS written here byte by
// byte (a duplicate's entry, a record not readable, an entry repeated by a
// resumed run, a torn one), and the tables dropped_customers and
// dropped_activities of each format read back field by field against
// values written out by hand.
//
//   duplicate   "Key " key CR LF "with Number " k " duplicate!" CR LF
//               "Dump follows" CR LF record CR LF
//   unreadable  "Data not readable" CR LF "Dump follows" CR LF slot CR LF
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dbexport/export_run.h"
#include "tests/dbexport/export_fixture.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/le_bytes.h"
#include "tests/support/temp_dir.h"

namespace dbexport_test {
namespace {

// Byte i is (i * mul + add) mod 256, so Pattern(21, 5, 1) runs 1, 6, 11 up to 101. The expected
// tables call it again with the same arguments instead of reading the bytes back out of a record.
Bytes Pattern(size_t n, int mul, int add) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * mul + add) & 0xFF);
  return b;
}

// The range constructor keeps zero bytes, which the dumps contain; a C string would end at the
// first one.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The frame around the dump is 46 bytes plus the key plus the closing CR LF: 52 + 297 + 2 = 351
// for a six-digit key. The key number is fixed at 1, which is why the expected rows of duplicates
// hold Int(1) in key_number.
std::string Duplicate(const std::string& key, const Bytes& dump) {
  return "Key " + key + "\r\nwith Number 1 duplicate!\r\nDump follows\r\n" + Str(dump) + "\r\n";
}
std::string Unreadable(const Bytes& slot) {
  return "Data not readable\r\nDump follows\r\n" + Str(slot) + "\r\n";
}

// A customer: status 0 0 0 0, number, key fields 2 and 3, 21 bytes, key
// field 4, 214 bytes.
Bytes CustomerDump(const std::string& number, const std::string& k2, const std::string& k3,
                   const Bytes& gap30, const std::string& k4, const Bytes& gap83) {
  // Spaces first, so a text shorter than its field is padded: "K3" at 20 leaves 22 to 29 blank.
  // The fields start at 4, 10, 20, 30, 51 and 83, and 83 + 214 = 297 ends the record. Lengths are
  // not checked, so a caller must keep each argument within its field; a gap83 over 214 bytes
  // would write past the vector.
  Bytes r(297, ' ');
  std::fill_n(r.begin(), 4, 0);
  std::copy(number.begin(), number.end(), r.begin() + 4);
  std::copy(k2.begin(), k2.end(), r.begin() + 10);
  std::copy(k3.begin(), k3.end(), r.begin() + 20);
  std::copy(gap30.begin(), gap30.end(), r.begin() + 30);
  std::copy(k4.begin(), k4.end(), r.begin() + 51);
  std::copy(gap83.begin(), gap83.end(), r.begin() + 83);
  return r;
}

// SetUp writes both reports, and the expected tables are built from the same member buffers. A
// change to a report's bytes or entry order therefore has to be carried into the expected offsets,
// copies and ReportLines().
class DroppedTest : public test_support::FreshStateTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dirs_.Make("/tmp/dbexport_dropped_XXXXXX", true));
    data_ = dirs_.data;
    out_ = dirs_.out;
    WriteReports();
  }

  void WriteReports() {
    // CUSTDB._MS: two duplicates, a torn entry (a power loss kept its first
    // 100 bytes, and zeros to its end where a later write was kept), then
    // the two duplicates again from the resumed run.
    const Bytes gap30 = Pattern(21, 5, 1);
    // 214 bytes from 83 to the record's end, wrapping past 255 at i = 83 (3 * 83 + 7 = 256, stored
    // as 0).
    const Bytes gap83 = Pattern(214, 3, 7);
    c1_ = CustomerDump("000002", "Dup\x81", "K3", gap30, "  Zweite Firma", gap83);
    // CR, LF and 0x1A (the DOS end-of-file character) inside the dump: neither a line end nor an
    // end-of-file mark there may end the entry. They lie at 200 to 202, within the bytes from 83
    // on, so the expected uninterpreted_83 is sliced from c1_ and not taken from Pattern.
    c1_[200] = '\r';
    c1_[201] = '\n';
    c1_[202] = 0x1A;
    // The opposite extreme to c1_: empty key fields, a CR LF inside key field 3 and gaps of zeros
    // only. Zeros here belong to a whole duplicate, unlike those that fill out the torn entry.
    c2_ = CustomerDump("000001", "", "x\r\ny", Bytes(21, 0), "", Bytes(214, 0));
    const std::string e1 = Duplicate("000002", c1_);
    const std::string e2 = Duplicate("000001", c2_);
    torn_ = Duplicate("000003", CustomerDump("000003", "", "", Bytes(21, 1), "", Bytes(214, 2)));
    // The length stays 351, so the repeated entries after it start at 3 * 351 = 1053. The 100
    // bytes kept are the 52 before the dump and the dump's first 48, so the key is still legible,
    // yet the expected row has null for it.
    torn_.replace(100, std::string::npos, std::string(torn_.size() - 100, '\0'));
    entryBytes_ = e1.size();
    // Counts the entry by hand, 351 bytes in all, so that the offsets expected from entryBytes_ do
    // not rest on Duplicate() alone.
    ASSERT_EQ(entryBytes_, 4u + 6 + 2 + 24 + 2 + 12 + 2 + 297 + 2);
    test_support::WriteFileText(data_ + "/CUSTDB._MS", e1 + e2 + torn_ + e1 + e2);

    // ACTDB._MS: a record not readable (its head slot), a duplicate of a
    // record of 92 + 17 bytes, and an entry cut short at the end.
    slot_ = Pattern(512, 1, 0);
    std::fill_n(slot_.begin(), 4, 0);
    // The fixed part of an activity: status at 0, the 16-byte key at 4, text at 20, ten
    // uninterpreted bytes at 80 and the note's length at 90. The note itself follows from 92.
    a1_ = Bytes(92, ' ');
    std::fill_n(a1_.begin(), 4, 0);
    const std::string key = "0000019912310001";
    std::copy(key.begin(), key.end(), a1_.begin() + 4);
    const std::string text = "Call again, \x84rger";
    std::copy(text.begin(), text.end(), a1_.begin() + 20);
    const Bytes gap80 = Pattern(10, 9, 4);
    std::copy(gap80.begin(), gap80.end(), a1_.begin() + 80);
    // 13 letters and blanks, CR LF and two spaces make 17 bytes. The expected note loses the two
    // trailing spaces but keeps the CR LF, while note_length stays 17.
    const std::string note = "Zweiter Anruf\r\n  ";
    test_support::Put16(a1_, 90, static_cast<uint32_t>(note.size()));
    a1_.insert(a1_.end(), note.begin(), note.end());
    ASSERT_EQ(a1_.size(), 92u + 17);
    unreadableBytes_ = Unreadable(slot_).size();
    // Ends inside the key, with no line end after it, so the report's last entry is torn by the
    // end of the file and not by zeros.
    cut_ = "Key 00000199";
    test_support::WriteFileText(data_ + "/ACTDB._MS",
                                Unreadable(slot_) + Duplicate(key, a1_) + cut_);
  }

  // The tables as written out by hand.
  Table ExpectedCustomers() const {
    Table t;
    t.columns = {"entry",           "report_offset", "copies",      "reason",
                 "duplicate_key",   "key_number",    "customer_number", "key_field_2",
                 "key_field_3",     "uninterpreted_30", "key_field_4", "uninterpreted_83",
                 "dump"};
    // ExpectTable does not compare the types; they go along with the table handed to the CSV and
    // JSON Lines readers.
    t.types = {Cell::kInteger, Cell::kInteger, Cell::kInteger, Cell::kText, Cell::kText,
               Cell::kInteger, Cell::kText,    Cell::kText,    Cell::kText, Cell::kBlob,
               Cell::kText,    Cell::kBlob,    Cell::kBlob};
    // With w = 351 the rows start at 0, 351 and 702. The repeats at 1053 and 1404 get no rows of
    // their own: they raise copies to 2 in the first two rows, which keep the offset of the first
    // occurrence.
    const auto w = static_cast<int64_t>(entryBytes_);
    // Byte 0x81 is ü in the DOS code pages 437 and 850, and comes out as UTF-8. Trailing padding
    // is dropped, but the leading spaces of "  Zweite Firma" stay.
    t.rows.push_back({Int(1), Int(0), Int(2), Txt("duplicate"), Txt("000002"), Int(1),
                      Txt("000002"), Txt("Dupü"), Txt("K3"), Blob(Pattern(21, 5, 1)),
                      Txt("  Zweite Firma"), Blob(test_support::Slice(c1_, 83, 214)),
                      Blob(c1_)});
    t.rows.push_back({Int(2), Int(w), Int(2), Txt("duplicate"), Txt("000001"), Int(1),
                      Txt("000001"), Txt(""), Txt("x\r\ny"), Blob(Bytes(21, 0)), Txt(""),
                      Blob(Bytes(214, 0)), Blob(c2_)});
    // Nothing is taken from a torn entry: eight nulls, then the whole entry as the dump, its frame
    // and zeros included. For the other reasons the dump is the record or slot alone.
    t.rows.push_back({Int(3), Int(2 * w), Int(1), Txt("torn"), Null(), Null(), Null(), Null(),
                      Null(), Null(), Null(), Null(), Blob(test_support::Text(torn_))});
    return t;
  }

  Table ExpectedActivities() const {
    Table t;
    t.columns = {"entry",         "report_offset",  "copies",         "reason",
                 "duplicate_key", "key_number",     "customer_number", "activity_date",
                 "activity_date_iso", "key_rest",   "activity_text",  "uninterpreted_80",
                 "note_length",   "note",           "tail",           "dump"};
    t.types = {Cell::kInteger, Cell::kInteger, Cell::kInteger, Cell::kText, Cell::kText,
               Cell::kInteger, Cell::kText,    Cell::kText,    Cell::kText, Cell::kText,
               Cell::kText,    Cell::kBlob,    Cell::kInteger, Cell::kText, Cell::kBlob,
               Cell::kBlob};
    // 17 + 2 + 12 + 2 + 512 + 2 = 547 bytes, where the second entry starts.
    const auto u = static_cast<int64_t>(unreadableBytes_);
    const auto nulls = [](size_t n) { return std::vector<Cell>(n, Null()); };
    std::vector<Cell> unreadable = {Int(1), Int(0), Int(1), Txt("not readable"), Null(), Null()};
    // Six cells before, nine nulls and the dump make the 16 columns.
    for (const Cell& c : nulls(9)) unreadable.push_back(c);
    unreadable.push_back(Blob(slot_));
    t.rows.push_back(unreadable);
    // The key 0000019912310001 splits into customer 000001, date 991231 and rest 0001; the ISO
    // date reads year 99 as 1999. The tail is null because the record ends with its note, at 92 +
    // 17 = 109.
    t.rows.push_back({Int(2), Int(u), Int(1), Txt("duplicate"), Txt("0000019912310001"), Int(1),
                      Txt("000001"), Txt("991231"), Txt("1999-12-31"), Txt("0001"),
                      Txt("Call again, ärger"), Blob(Pattern(10, 9, 4)), Int(17),
                      Txt("Zweiter Anruf\r\n"), Null(), Blob(a1_)});
    // The duplicate takes 62 + 109 + 2 = 173 bytes, so the torn entry starts at 547 + 173 = 720.
    const auto d = static_cast<int64_t>(Duplicate("0000019912310001", a1_).size());
    std::vector<Cell> torn = {Int(3), Int(u + d), Int(1), Txt("torn"), Null(), Null()};
    for (const Cell& c : nulls(9)) torn.push_back(c);
    torn.push_back(Blob(test_support::Text(cut_)));
    t.rows.push_back(torn);
    return t;
  }

  static void ExpectTable(const Table& got, const Table& want) {
    EXPECT_EQ(got.columns, want.columns);
    // The sizes are asserted, not just expected, because the loops below index got by want's
    // counts. A failed assertion leaves only this function; the calling test goes on.
    ASSERT_EQ(got.rows.size(), want.rows.size());
    for (size_t r = 0; r < want.rows.size(); ++r) {
      ASSERT_EQ(got.rows[r].size(), want.columns.size()) << "row " << r;
      for (size_t c = 0; c < want.columns.size(); ++c) {
        EXPECT_EQ(got.rows[r][c], want.rows[r][c]) << "row " << r << ", " << want.columns[c];
      }
    }
  }

  std::string ReportLines() const {
    // Rows are entries less repeats: 5 - 2 = 3 for customers. The four duplicates counted include
    // the two repeats.
    return "dropped_customers: 3 rows exported from CUSTDB._MS (5 entries: 4 duplicates, 0 not "
           "readable, 1 torn; 2 repeat earlier entries)\n"
           "dropped_activities: 3 rows exported from ACTDB._MS (3 entries: 1 duplicate, 1 not "
           "readable, 1 torn)\n";
  }

  ExportDirs dirs_;
  std::string data_, out_;
  Bytes c1_, c2_, slot_, a1_;
  std::string torn_, cut_;
  // Set by WriteReports; the expected offsets are computed from them, so they must be filled
  // before either expected table is built.
  size_t entryBytes_ = 0, unreadableBytes_ = 0;
};

TEST_F(DroppedTest, EveryFormatHoldsTheReportEntriesFieldByField) {
  ExportRun run = Export({"--sqlite", out_ + "/x.db", data_});
  ASSERT_EQ(run.exitCode, dbexport::kExitExported) << run.err;
  EXPECT_EQ(run.err, "");
  // Searched for as one piece, so the two lines must be adjacent and in this order; other output
  // may surround them.
  EXPECT_NE(run.out.find(ReportLines()), std::string::npos) << run.out;
  ExpectTable(ReadSqliteTable(out_ + "/x.db", "dropped_customers"), ExpectedCustomers());
  ExpectTable(ReadSqliteTable(out_ + "/x.db", "dropped_activities"), ExpectedActivities());
  // The live tables are as they were.
  EXPECT_EQ(ReadSqliteTable(out_ + "/x.db", "customers").rows.size(), 4u);
  EXPECT_EQ(ReadSqliteTable(out_ + "/x.db", "activities").rows.size(), 7u);

  run = Export({"--csv", out_ + "/c", data_});
  ASSERT_EQ(run.exitCode, dbexport::kExitExported) << run.err;
  EXPECT_EQ(test_support::DirectoryNames(out_ + "/c"),
            (std::vector<std::string>{"activities.csv", "customers.csv",
                                      "dropped_activities.csv", "dropped_customers.csv"}));
  ExpectTable(ReadCsvTable(out_ + "/c/dropped_customers.csv", ExpectedCustomers()),
              ExpectedCustomers());
  ExpectTable(ReadCsvTable(out_ + "/c/dropped_activities.csv", ExpectedActivities()),
              ExpectedActivities());

  run = Export({"--jsonl", out_ + "/j", "--force", data_});
  ASSERT_EQ(run.exitCode, dbexport::kExitExported) << run.err;
  ExpectTable(ReadJsonLinesTable(out_ + "/j/dropped_customers.jsonl", ExpectedCustomers()),
              ExpectedCustomers());
  ExpectTable(ReadJsonLinesTable(out_ + "/j/dropped_activities.jsonl", ExpectedActivities()),
              ExpectedActivities());
}

// An existing output of a report's table is refused as the others are; a
// report that cannot be read stops the export before anything is written;
// a report's name with two spellings, neither the report's, is refused.
TEST_F(DroppedTest, ReportOutputsAndReportsThatCannotBeRead) {
  ASSERT_EQ(::mkdir((out_ + "/c").c_str(), 0777), 0);
  test_support::WriteFileText(out_ + "/c/dropped_activities.csv", "mine");
  ExportRun run = Export({"--csv", out_ + "/c", data_});
  EXPECT_EQ(run.exitCode, dbexport::kExitCannotRun);
  EXPECT_EQ(run.err, "dbexport: " + out_ + "/c/dropped_activities.csv exists already "
                     "(--replace replaces it)\n");
  EXPECT_EQ(test_support::DirectoryNames(out_ + "/c"),
            std::vector<std::string>{"dropped_activities.csv"});
  run = Export({"--csv", out_ + "/c", "--replace", data_});
  EXPECT_EQ(run.exitCode, dbexport::kExitExported) << run.err;
  ExpectTable(ReadCsvTable(out_ + "/c/dropped_activities.csv", ExpectedActivities()),
              ExpectedActivities());

  // Kept before the file is removed, since the same bytes are written back below under two other
  // spellings.
  const Bytes report = test_support::ReadFileBytes(data_ + "/ACTDB._MS");
  ASSERT_EQ(::unlink((data_ + "/ACTDB._MS").c_str()), 0);
  // A directory in the report's place makes it unreadable whatever the user's rights, which a file
  // without read permission would not do for root.
  ASSERT_EQ(::mkdir((data_ + "/ACTDB._MS").c_str(), 0777), 0);
  run = Export({"--sqlite", out_ + "/x.db", data_});
  EXPECT_EQ(run.exitCode, dbexport::kExitCannotRun);
  EXPECT_EQ(run.err, "dbexport: ACTDB._MS cannot be read: not a regular file\n");
  EXPECT_FALSE(test_support::FileThere(out_ + "/x.db"));
  ASSERT_EQ(::rmdir((data_ + "/ACTDB._MS").c_str()), 0);

  // Needs a file system that tells case apart; otherwise the second write would land in the first
  // file. The message names Actdb._Ms first although it is written second.
  test_support::WriteFileBytes(data_ + "/actdb._ms", report);
  test_support::WriteFileBytes(data_ + "/Actdb._Ms", report);
  run = Export({"--sqlite", out_ + "/x.db", data_});
  EXPECT_EQ(run.exitCode, dbexport::kExitCannotRun);
  EXPECT_EQ(run.err, "dbexport: file names that differ only in case: Actdb._Ms, actdb._ms; "
                     "nothing was written\n");
  EXPECT_FALSE(test_support::FileThere(out_ + "/x.db"));
}

}  // namespace
}  // namespace dbexport_test
