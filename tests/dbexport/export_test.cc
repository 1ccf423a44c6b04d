// dbexport on a small database of every field kind: each format read back
// field by field, the counts, the indexes, unsound stores refused (and
// exported with --force), existing outputs, and the read-only proof.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "dbexport/export_run.h"
#include "platform/directory_lock.h"
#include "platform/dos_calls.h"
#include "tests/dbexport/export_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace dbexport_test {
namespace {

// Builds a fresh fixture database for each test, runs the exporter on it and checks the exit code,
// the messages and the files left behind against what the fixture says they must be. The tests
// share what SetUp leaves: data_ with the store, out_ empty for the results, and fixture_ with the
// expected rows. A test may first damage or rearrange the store, then calls Export, reads the
// output back into Tables and hands them to ExpectTables. Tests that compare standard output
// exactly must export to x.db in out_, because OrphanLines looks up a record number in that file.
class ExportTest : public ::testing::Test {
 protected:
  // The two directories must exist before the fixture is written. A failed ASSERT here ends SetUp,
  // and GoogleTest then skips the test body, so no test runs on half a database.
  void SetUp() override {
    ASSERT_TRUE(temp_.Make("/tmp/dbexport_test_XXXXXX"));
    data_ = temp_.path() + "/data";
    out_ = temp_.path() + "/out";
    ASSERT_EQ(::mkdir(data_.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(out_.c_str(), 0777), 0);
    fixture_ = MakeFixtureDatabase(data_);
  }

  // The activities' record numbers are the rebuild's: each must be a
  // positive integer; they are then left out of the comparison.
  static Table WithoutActivityRecords(Table t) {
    // The table is taken by value, so the caller keeps its record numbers. Column 0 becomes null,
    // which ExpectTables then compares with column 0 of the fixture's rows: those must be null
    // too.
    for (auto& row : t.rows) {
      EXPECT_EQ(row[0].kind, Cell::kInteger);
      EXPECT_GT(row[0].integer, 0);
      row[0] = Null();
    }
    return t;
  }

  // Compares row by row and cell by cell in the given order, so both sides must be sorted alike.
  // The size checks are ASSERTs because the loops below index the fixture with the same r and c. A
  // failed ASSERT leaves this function only; the calling test goes on.
  void ExpectTables(const Table& customers, const Table& activities) {
    EXPECT_EQ(customers.columns, fixture_.customers.columns);
    ASSERT_EQ(customers.rows.size(), fixture_.customers.rows.size());
    for (size_t r = 0; r < customers.rows.size(); ++r) {
      ASSERT_EQ(customers.rows[r].size(), fixture_.customers.columns.size());
      for (size_t c = 0; c < customers.rows[r].size(); ++c) {
        EXPECT_EQ(customers.rows[r][c], fixture_.customers.rows[r][c])
            << "customers row " << r << ", " << fixture_.customers.columns[c];
      }
    }
    const Table a = WithoutActivityRecords(activities);
    EXPECT_EQ(a.columns, fixture_.activities.columns);
    ASSERT_EQ(a.rows.size(), fixture_.activities.rows.size());
    for (size_t r = 0; r < a.rows.size(); ++r) {
      ASSERT_EQ(a.rows[r].size(), fixture_.activities.columns.size());
      for (size_t c = 0; c < a.rows[r].size(); ++c) {
        EXPECT_EQ(a.rows[r][c], fixture_.activities.rows[r][c])
            << "activities row " << r << ", " << fixture_.activities.columns[c];
      }
    }
  }

  // The counts are those of the untouched fixture: 4 customers, 7 activities and the one freed
  // slot. The text is compared whole, so a test that changes the number of records cannot use it.
  std::string CountLines() const {
    return "CUSTDB: 1 slot neither live nor on the free chain (freed slots a rebuild carries "
           "over): they hold no record and are not exported\n"
           "customers: 4 records exported from CUSTDB, equal to the live records of its data "
           "file (4)\n"
           "activities: 7 records exported from ACTDB, equal to the live records of its data "
           "file (7)\n";
  }

  // Valid only after a SQLite export to x.db in out_, since the record number is read from there.
  // The rebuild chose that number, so it cannot be written into the expected text.
  std::string OrphanLines() const {
    return "activities with a customer number that CUSTDB does not hold: 1 (exported all the "
           "same)\n"
           "  record " + std::to_string(OrphanRecord()) + ": customer number \"999999\"\n";
  }

  // Takes the last row as the orphan. This holds while the table reads back in order of customer
  // number, where 999999 comes after the others. An empty table gives -1, so the comparison of the
  // text fails instead of back() being called on no rows.
  int64_t OrphanRecord() const {
    const Table t = ReadSqliteTable(out_ + "/x.db", "activities");
    return t.rows.empty() ? -1 : t.rows.back()[0].integer;
  }

  test_support::TempDir temp_;
  std::string data_, out_;
  Fixture fixture_;
};

TEST_F(ExportTest, SqliteHoldsEveryFieldAndAnIndexPerKey) {
  const ExportRun run = Export({"--sqlite", out_ + "/x.db", data_});
  ASSERT_EQ(run.exitCode, dbexport::kExitExported) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, CountLines() + OrphanLines());
  ExpectTables(ReadSqliteTable(out_ + "/x.db", "customers"),
               ReadSqliteTable(out_ + "/x.db", "activities"));

  // The indexes of the stores' keys, and nothing else beside the tables.
  const Table schema = ReadSqliteTable(out_ + "/x.db", "sqlite_master");
  // Column 4 of sqlite_master is the SQL text of each object. Eight rows are two tables and six
  // indexes. A constraint for which SQLite makes an index of its own would add a row and break the
  // count.
  std::vector<std::string> sql;
  for (const auto& row : schema.rows) sql.push_back(row[4].bytes);
  EXPECT_EQ(sql.size(), 8u);
  const std::vector<std::string> indexes = {
      "CREATE UNIQUE INDEX \"customers_key_1\" ON \"customers\" (\"customer_number\")",
      "CREATE INDEX \"customers_key_2\" ON \"customers\" (\"key_field_2\")",
      "CREATE INDEX \"customers_key_3\" ON \"customers\" (\"key_field_3\")",
      "CREATE INDEX \"customers_key_4\" ON \"customers\" (\"key_field_4\" COLLATE NOCASE)",
      "CREATE UNIQUE INDEX \"activities_key_1\" ON \"activities\" (\"customer_number\", "
      "\"activity_date\", \"key_rest\")",
      "CREATE INDEX \"activities_key_2\" ON \"activities\" (\"customer_number\", "
      "\"activity_text\" COLLATE NOCASE)"};
  // Looks each statement up by its full text, so the order in which the indexes were created does
  // not matter, but quoting, UNIQUE and COLLATE NOCASE do.
  for (const std::string& index : indexes) {
    EXPECT_NE(std::find(sql.begin(), sql.end(), index), sql.end()) << index;
  }
  // Only the database itself is left in the output directory.
  EXPECT_EQ(test_support::DirectoryNames(out_), std::vector<std::string>{"x.db"});
}

TEST_F(ExportTest, CsvHoldsEveryField) {
  // The output name is a directory that does not exist yet; the export has to make it and put one
  // file per table there.
  const ExportRun run = Export({"--csv", out_ + "/csv", data_});
  ASSERT_EQ(run.exitCode, dbexport::kExitExported) << run.err;
  EXPECT_EQ(test_support::DirectoryNames(out_ + "/csv"),
            (std::vector<std::string>{"activities.csv", "customers.csv"}));
  // CSV text does not say whether a field is a number, a text or a blob, so the reader takes each
  // column's kind from the fixture's table.
  ExpectTables(ReadCsvTable(out_ + "/csv/customers.csv", fixture_.customers),
               ReadCsvTable(out_ + "/csv/activities.csv", fixture_.activities));
}

TEST_F(ExportTest, JsonLinesHoldEveryField) {
  const ExportRun run = Export({"--jsonl", out_ + "/j", data_});
  ASSERT_EQ(run.exitCode, dbexport::kExitExported) << run.err;
  EXPECT_EQ(test_support::DirectoryNames(out_ + "/j"),
            (std::vector<std::string>{"activities.jsonl", "customers.jsonl"}));
  // The fixture's tables are passed for the same reason as with CSV: a blob arrives as a
  // hexadecimal string, and only the column's kind tells it from a text.
  ExpectTables(ReadJsonLinesTable(out_ + "/j/customers.jsonl", fixture_.customers),
               ReadJsonLinesTable(out_ + "/j/activities.jsonl", fixture_.activities));
}

TEST_F(ExportTest, ExistingOutputIsRefusedUnlessReplaced) {
  // Four bytes that are no database stand in the way. The refusal must leave them as they are,
  // which the byte comparison below shows.
  test_support::WriteFileText(out_ + "/x.db", "mine");
  ExportRun run = Export({"--sqlite", out_ + "/x.db", data_});
  EXPECT_EQ(run.exitCode, dbexport::kExitCannotRun);
  EXPECT_NE(run.err.find("exists already (--replace replaces it)"), std::string::npos) << run.err;
  EXPECT_EQ(test_support::ReadFileBytes(out_ + "/x.db"), test_support::Bytes({'m', 'i', 'n', 'e'}));

  // With --replace the same path must hold a readable database afterwards, and the directory
  // listing shows that no temporary file is left beside it.
  run = Export({"--sqlite", out_ + "/x.db", "--replace", data_});
  EXPECT_EQ(run.exitCode, dbexport::kExitExported) << run.err;
  EXPECT_EQ(ReadSqliteTable(out_ + "/x.db", "customers").rows.size(), 4u);
  EXPECT_EQ(test_support::DirectoryNames(out_), std::vector<std::string>{"x.db"});

  ASSERT_EQ(::mkdir((out_ + "/c").c_str(), 0777), 0);
  // Only one of the two CSV names is there, and it is empty. That is enough for a refusal, and
  // customers.csv must not appear beside it, so old and new files are not mixed.
  test_support::WriteFileText(out_ + "/c/activities.csv", "");
  run = Export({"--csv", out_ + "/c", data_});
  EXPECT_EQ(run.exitCode, dbexport::kExitCannotRun);
  EXPECT_EQ(test_support::DirectoryNames(out_ + "/c"), std::vector<std::string>{"activities.csv"});
}

// Damage of each kind the gate or the walk finds: the export is refused
// with a line that says to run rekey first, and nothing is written.
TEST_F(ExportTest, UnsoundStoreIsRefusedAndNothingWritten) {
  // One damaged byte: value is written at offset at of file, and expected must occur somewhere in
  // standard error. For ACTDB._DA the offset is searched for in the loop below instead.
  struct Case {
    const char* what;
    const char* file;
    size_t at;
    uint8_t value;
    const char* expected;
  };
  // Offset 20 follows five 4-byte header fields. Offset 297 * 2 is the first status byte of slot
  // 2, where 0 means live, so 0xFF leaves the index entry for 000001 pointing at a record that is
  // not live. The last case changes only a count in the index: the header then says 9 while the
  // tree still holds 4.
  const Case cases[] = {
      {"NotClosed set", "CUSTDB._DA", 20, 1,
       "CUSTDB: data header: the store was not closed (NotClosed byte 1)"},
      {"a live customer freed", "CUSTDB._DA", 297 * 2, 0xFF,
       "CUSTDB: key 1, page 1, item 1: \"000001\" points at slot 2, which holds no live record"},
      {"a continuation's marker", "ACTDB._DA", 0, 0, "ACTDB: "},
      {"the key 1 entry count", "CUSTDB._IX", 22, 9,
       "CUSTDB: key 1: the key header counts 9 entries, the tree holds 4"},
  };
  // Clean copies of the three files that the cases change. They are written back at the start of
  // each round, so a case sees its own damage and not that of the one before.
  const test_support::Bytes custda = test_support::ReadFileBytes(data_ + "/CUSTDB._DA");
  const test_support::Bytes actda = test_support::ReadFileBytes(data_ + "/ACTDB._DA");
  const test_support::Bytes custix = test_support::ReadFileBytes(data_ + "/CUSTDB._IX");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::WriteFileBytes(data_ + "/CUSTDB._DA", custda);
    test_support::WriteFileBytes(data_ + "/ACTDB._DA", actda);
    test_support::WriteFileBytes(data_ + "/CUSTDB._IX", custix);
    size_t at = c.at;
    if (std::string(c.file) == "ACTDB._DA") {
      // The first continuation section in the file.
      for (size_t slot = 1; slot * 512 < actda.size(); ++slot) {
        // A section is 512 bytes and a continuation starts with 1, while a head section starts
        // with the status 0. Slot 0 is the file header and is skipped. A continuation in slot 3,
        // for example, gives offset 1536.
        if (actda[slot * 512] == 1) {
          at = slot * 512;
          break;
        }
      }
    }
    PatchByte(data_ + "/" + c.file, at, c.value);
    // Each format: no output file, and no directory the export made.
    for (const char* format : {"--sqlite", "--csv", "--jsonl"}) {
      // The same name serves as a file for SQLite and as a directory for the other two formats.
      // That works only because each refused run leaves nothing behind.
      const ExportRun run = Export({format, out_ + "/x", data_});
      EXPECT_EQ(run.exitCode, dbexport::kExitNotSound) << run.err;
      EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("is not sound: run rekey first"), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(test_support::DirectoryNames(out_), std::vector<std::string>{}) << format;
    }
  }
}

TEST_F(ExportTest, ForceExportsTheRawRecordsOfAStoreNotClosed) {
  // Sets the NotClosed byte alone. The records are untouched, so the forced export must give the
  // complete tables and the plain success code, with the complaint on standard error.
  PatchByte(data_ + "/CUSTDB._DA", 20, 1);
  const ExportRun run = Export({"--sqlite", out_ + "/x.db", "--force", data_});
  ASSERT_EQ(run.exitCode, dbexport::kExitExported) << run.err;
  EXPECT_NE(run.err.find("CUSTDB: data header: the store was not closed (NotClosed byte 1); a "
                         "rebuild follows (exported the raw records: --force)"),
            std::string::npos)
      << run.err;
  ExpectTables(ReadSqliteTable(out_ + "/x.db", "customers"),
               ReadSqliteTable(out_ + "/x.db", "activities"));
}

TEST_F(ExportTest, ForceListsTheRecordsItSkips) {
  // A second customer 000003 (a later slot) and an activity chain cut
  // off: the raw records with both, left out and listed.
  test_support::Bytes cust = test_support::ReadFileBytes(data_ + "/CUSTDB._DA");
  // Copies slot 3 into a vector of its own first, because inserting a vector's own range into
  // itself is not allowed. The fixture file has slots 0 to 5, so the appended copy becomes record
  // 6.
  test_support::Bytes dup(cust.begin() + 297 * 3, cust.begin() + 297 * 4);
  cust.insert(cust.end(), dup.begin(), dup.end());
  // UsedCount is the third 4-byte header field, at offset 8, and its low byte now counts the added
  // slot too.
  cust[8] = 6;    // UsedCount
  cust[20] = 1;   // NotClosed
  test_support::WriteFileBytes(data_ + "/CUSTDB._DA", cust);
  test_support::Bytes act = test_support::ReadFileBytes(data_ + "/ACTDB._DA");
  // Slot 0 is the header, so 0 can mean that no continuation has been found yet; the loop stops at
  // the first one.
  size_t cont = 0;
  for (size_t slot = 1; slot * 512 < act.size() && cont == 0; ++slot) {
    if (act[slot * 512] == 1) cont = slot;
  }
  // 0x77 is neither the 0 of a live head nor the 1 of a continuation, so the chain that leads here
  // breaks and its activity cannot be read whole.
  act[cont * 512] = 0x77;  // no continuation marker any more
  test_support::WriteFileBytes(data_ + "/ACTDB._DA", act);

  const ExportRun run = Export({"--jsonl", out_ + "/j", "--force", data_});
  // A forced export that had to leave records out has an exit code of its own. The counts must add
  // up: 4 exported and 1 skipped make 5 live customers, 6 and 1 make 7 activities.
  EXPECT_EQ(run.exitCode, dbexport::kExitSkipped) << run.err;
  EXPECT_NE(run.out.find("CUSTDB: skipped record 6: key 1 \"000003\" is taken by record 3"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("ACTDB: skipped record "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("customers: 4 records exported from CUSTDB, of the live records of "
                         "its data file (5); 1 skipped (listed above)"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("activities: 6 records exported from ACTDB, of the live records of "
                         "its data file (7); 1 skipped (listed above)"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(ReadJsonLinesTable(out_ + "/j/customers.jsonl", fixture_.customers).rows.size(), 4u);
}

// Nothing beside the databases changes: every file's bytes and
// modification time, and no file is added, after exports in each format,
// a refused one and a forced one.
TEST_F(ExportTest, ReadOnlyProof) {
  PatchByte(data_ + "/ACTDB._DA", 20, 1);  // ACTDB not closed: refused
  // The snapshot comes after the patch, since patching itself changes a byte and the modification
  // time. From here on only the exports could cause a difference.
  const std::vector<FileState> before = Snapshot(data_);
  EXPECT_EQ(Export({"--sqlite", out_ + "/a.db", data_}).exitCode, dbexport::kExitNotSound);
  EXPECT_EQ(Export({"--sqlite", out_ + "/b.db", "--force", data_}).exitCode,
            dbexport::kExitExported);
  EXPECT_EQ(Export({"--csv", out_ + "/c", "--force", data_}).exitCode, dbexport::kExitExported);
  EXPECT_EQ(Export({"--jsonl", out_ + "/d", "--force", data_}).exitCode,
            dbexport::kExitExported);
  EXPECT_EQ(Snapshot(data_), before);
}

TEST_F(ExportTest, ReadOnlyProofOfASoundStoreThroughTheProgram) {
  const std::vector<FileState> before = Snapshot(data_);
  // Runs the built program as a child process instead of calling it in this one. The arguments
  // name no data directory; data_ is handed to RunProgram instead. The database goes to out_, so
  // the snapshot of data_ must stay equal.
  const test_support::ChildResult run = test_support::RunProgram(
      test_support::kDbexportPath, {"--sqlite", out_ + "/x.db"}, data_, "");
  EXPECT_EQ(run.exitCode, dbexport::kExitExported);
  EXPECT_NE(run.output.find("equal to the live records of its data file (4)"), std::string::npos) << run.output;
  EXPECT_EQ(Snapshot(data_), before);
}

// A database file name that several files match ignoring case, none of
// them with the store's own spelling, is refused with a line naming the
// files (DOS would see one file; reading one of them would be a guess):
// nothing is read, nothing written. One spelling only is the store's file
// (files copied from DOS media); the store's own spelling beside another is
// the store's file.
TEST_F(ExportTest, NamesThatDifferOnlyInCase) {
  // Holds the four store files under their own names, so that each case can write them under other
  // spellings. The lookups below must use exactly these names: operator[] would give empty bytes
  // for another.
  std::map<std::string, Bytes> store;
  for (const char* name : {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"}) {
    store[name] = test_support::ReadFileBytes(data_ + "/" + name);
  }
  // Bytes that are no store file. If the export picked a file with this content instead of the
  // store's own spelling, it could not give the expected tables.
  const Bytes other = {'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's'};
  const Bytes cleanJournal = {0};
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> files;
    std::string refusal;  // "" when exported
  };
  // The refusals list the names in byte order, capitals first: Custdb._Da comes before custdb._da
  // although the case writes them the other way round. In the journal case the four store files
  // have their own spelling, so only the journal pair can cause the refusal.
  const Case cases[] = {
      {"a data file name",
       {{"custdb._da", store["CUSTDB._DA"]}, {"Custdb._Da", store["CUSTDB._DA"]},
        {"CUSTDB._IX", store["CUSTDB._IX"]}, {"ACTDB._DA", store["ACTDB._DA"]},
        {"ACTDB._IX", store["ACTDB._IX"]}},
       "dbexport: file names that differ only in case: Custdb._Da, custdb._da; "
       "nothing was written\n"},
      {"an index file name",
       {{"CUSTDB._DA", store["CUSTDB._DA"]}, {"CUSTDB._IX", store["CUSTDB._IX"]},
        {"ACTDB._DA", store["ACTDB._DA"]}, {"actdb._ix", store["ACTDB._IX"]},
        {"ActDB._IX", store["ACTDB._IX"]}},
       "dbexport: file names that differ only in case: ActDB._IX, actdb._ix; "
       "nothing was written\n"},
      {"a journal name",
       {{"CUSTDB._DA", store["CUSTDB._DA"]}, {"CUSTDB._IX", store["CUSTDB._IX"]},
        {"ACTDB._DA", store["ACTDB._DA"]}, {"ACTDB._IX", store["ACTDB._IX"]},
        {"actdb._di", cleanJournal}, {"Actdb._Di", cleanJournal}},
       "dbexport: file names that differ only in case: Actdb._Di, actdb._di; "
       "nothing was written\n"},
      {"one spelling of each, not the store's",
       {{"custdb._da", store["CUSTDB._DA"]}, {"custdb._ix", store["CUSTDB._IX"]},
        {"actdb._da", store["ACTDB._DA"]}, {"ActDB._iX", store["ACTDB._IX"]}},
       ""},
      {"the store's spelling beside another",
       {{"CUSTDB._DA", store["CUSTDB._DA"]}, {"custdb._da", other},
        {"CUSTDB._IX", store["CUSTDB._IX"]}, {"ACTDB._DA", store["ACTDB._DA"]},
        {"ACTDB._IX", store["ACTDB._IX"]}, {"Actdb._ix", other}, {"actdb._IX", other}},
       ""},
  };
  const std::string dir = temp_.path() + "/case";
  const std::string db = out_ + "/x.db";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the case before left: mkdir fails on a directory that exists, and an x.db left
    // over would be refused as existing output. Removing a path that is not there is no error
    // here.
    std::filesystem::remove_all(dir);
    std::filesystem::remove(db);
    ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
    for (const auto& [name, bytes] : c.files) test_support::WriteFileBytes(dir + "/" + name, bytes);
    const std::vector<FileState> before = Snapshot(dir);
    const ExportRun run = Export({"--sqlite", db, dir});
    // Checked before the two outcomes part, so the files must be unchanged after a refusal and
    // after an export alike.
    EXPECT_EQ(Snapshot(dir), before);
    if (c.refusal.empty()) {
      EXPECT_EQ(run.exitCode, dbexport::kExitExported) << run.err;
      // OrphanLines reads x.db in out_, which is the same file as db.
      EXPECT_EQ(run.out, CountLines() + OrphanLines());
      ExpectTables(ReadSqliteTable(db, "customers"), ReadSqliteTable(db, "activities"));
      continue;
    }
    EXPECT_EQ(run.exitCode, dbexport::kExitCannotRun);
    EXPECT_EQ(run.err, c.refusal);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(test_support::DirectoryNames(out_), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace dbexport_test

namespace dbexport_test {
namespace {

// Damaged values never make the readers leave their files, loop or crash:
// bytes of every file overwritten one at a time (the first 32, then a
// stride through the rest), each exported as it is and with --force. The
// sanitizer build checks every access.
TEST_F(ExportTest, ADamagedByteNeverCrashesTheReaders) {
  // Counts the exports, so that the check at the end fails if the loops did too little.
  int runs = 0;
  for (const char* name : {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"}) {
    const std::string file = data_ + "/" + name;
    const test_support::Bytes original = test_support::ReadFileBytes(file);
    // Offsets 0 to 32 are taken one by one, then 243, 454 and so on. 211 shares no factor with the
    // slot lengths 297 and 512, so the hits fall on changing places within the slots.
    for (size_t at = 0; at < original.size(); at += at < 32 ? 1 : 211) {
      for (const uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
        // Writing the value that is already there would be no damage.
        if (original[at] == value) continue;
        test_support::Bytes damaged = original;
        damaged[at] = value;
        test_support::WriteFileBytes(file, damaged);
        for (const bool force : {false, true}) {
          // Earlier runs may have left files in the same directory, and without --replace those
          // would be the reason for a refusal.
          std::vector<std::string> args = {"--jsonl", out_ + "/j", "--replace", data_};
          if (force) args.push_back("--force");
          const ExportRun run = Export(args);
          ++runs;
          // Each of these outcomes is acceptable, because many bytes do not matter to an export.
          // The export runs in this process, so a crash would end the test itself.
          EXPECT_TRUE(run.exitCode == dbexport::kExitExported ||
                      run.exitCode == dbexport::kExitNotSound ||
                      run.exitCode == dbexport::kExitCannotRun ||
                      run.exitCode == dbexport::kExitSkipped)
              << name << " byte " << at << ": " << run.exitCode;
          // Leaving records out is allowed only with --force; without it, a store with unreadable
          // records has to be refused as a whole.
          if (!force) {
            EXPECT_NE(run.exitCode, dbexport::kExitSkipped);
          }
        }
      }
    }
    // Puts the file back before the next one is damaged, so that only one byte of the store is
    // wrong at a time.
    test_support::WriteFileBytes(file, original);
  }
  // A byte of 0x00 or 0xFF gives two runs and another value four, so more than 500 runs need over
  // 125 damaged offsets. Empty or very short files would fail here.
  EXPECT_GT(runs, 500);
}

}  // namespace
}  // namespace dbexport_test

namespace dbexport_test {
namespace {

// A program that changes the databases holds the directory exclusive: the
// export is refused and touches nothing; beside another reader (shared) it
// runs.
TEST_F(ExportTest, ADirectoryHeldExclusiveIsRefused) {
  // The lock is held by this process, in which the export runs too, so it must also conflict
  // between two holders within one process.
  platform::DirectoryLock held;
  ASSERT_EQ(held.Acquire(data_, platform::DirectoryLock::Mode::kExclusive), platform::kDosOk);
  ExportRun run = Export({"--sqlite", out_ + "/x.db", data_});
  EXPECT_EQ(run.exitCode, dbexport::kExitDirectoryInUse);
  EXPECT_EQ(run.err, "dbexport: the data directory is in use by another program; nothing was "
                     "written\n");
  EXPECT_EQ(test_support::DirectoryNames(out_), std::vector<std::string>{});
  // The same object takes the directory again, now shared. The export must then succeed while the
  // lock is still held.
  ASSERT_EQ(held.Acquire(data_, platform::DirectoryLock::Mode::kShared), platform::kDosOk);
  run = Export({"--sqlite", out_ + "/x.db", data_});
  EXPECT_EQ(run.exitCode, dbexport::kExitExported) << run.err;
}

}  // namespace
}  // namespace dbexport_test

namespace dbexport_test {
namespace {

// A missing index is damage a rebuild repairs: refused, and with --force
// the data file's records are exported all the same.
TEST_F(ExportTest, AMissingIndexIsRefusedAndForceExportsTheDataFile) {
  // Only the index goes; the data file with the activities stays complete.
  ASSERT_EQ(::unlink((data_ + "/ACTDB._IX").c_str()), 0);
  ExportRun run = Export({"--csv", out_ + "/c", data_});
  EXPECT_EQ(run.exitCode, dbexport::kExitNotSound);
  EXPECT_EQ(run.err,
            "dbexport: ACTDB: ACTDB._IX is missing\n"
            "dbexport: ACTDB is not sound: run rekey first to repair it (--force exports what "
            "the raw records hold); nothing was written\n");
  EXPECT_EQ(test_support::DirectoryNames(out_), std::vector<std::string>{});
  run = Export({"--csv", out_ + "/c", "--force", data_});
  // The plain success code, not the one for skipped records: the records come from the data file,
  // so the lost index costs none of them, and both tables must be complete.
  EXPECT_EQ(run.exitCode, dbexport::kExitExported) << run.err;
  ExpectTables(ReadCsvTable(out_ + "/c/customers.csv", fixture_.customers),
               ReadCsvTable(out_ + "/c/activities.csv", fixture_.activities));
}

}  // namespace
}  // namespace dbexport_test
