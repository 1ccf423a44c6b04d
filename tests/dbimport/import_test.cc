// dbimport on the export test's database of every field kind: a round trip
// in each format (exported, imported into new databases, exported again:
// the same tables but for the record numbers, and sound), each refusal with
// its message and the data directory unchanged byte for byte, duplicates
// skipped as asked, and a write failure part-way that leaves the store
// marked as not closed for rekey to repair.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "appdb/command_line.h"
#include "appdb/program_start.h"
#include "dbimport/import_run.h"
#include "dbimport/program.h"
#include "platform/directory_lock.h"
#include "platform/dos_calls.h"
#include "platform/exit_chain.h"
#include "platform/signals.h"
#include "tests/dbexport/export_fixture.h"
#include "tests/support/call_faults.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/program_paths.h"
#include "tests/support/temp_dir.h"

namespace dbimport_test {
namespace {

using dbexport_test::Cell;
using dbexport_test::Export;
using dbexport_test::FileState;
using dbexport_test::Fixture;
using dbexport_test::Snapshot;
using dbexport_test::Table;
using test_support::Bytes;
using test_support::ChildResult;

// The customers header as dbexport writes it, and a row of new values
// (customer number, key fields 2 to 4, the two uninterpreted ranges in
// hexadecimal).
constexpr const char* kCustomersHeader =
    "record,customer_number,key_field_2,key_field_3,uninterpreted_30,key_field_4,"
    "uninterpreted_83\r\n";
constexpr const char* kActivitiesHeader =
    "record,customer_number,activity_date,activity_date_iso,key_rest,activity_text,"
    "uninterpreted_80,note_length,note,tail\r\n";

std::string CustomerLine(const std::string& number, const std::string& key2 = "K2",
                         const std::string& key3 = "K3", size_t gap30 = 21) {
  return "," + number + "," + key2 + "," + key3 + "," + std::string(2 * gap30, '0') +
         ",Name," + std::string(2 * 214, 'a') + "\r\n";
}

class ImportTest : public test_support::FreshStateTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Make("/tmp/dbimport_test_XXXXXX"));
    data_ = temp_.path() + "/data";
    ASSERT_EQ(::mkdir(data_.c_str(), 0777), 0);
    fixture_ = dbexport_test::MakeFixtureDatabase(data_);
  }

  std::string Path(const std::string& name) const { return temp_.path() + "/" + name; }

  static ChildResult Import(const std::vector<std::string>& args) {
    return test_support::RunProgram(test_support::kDbimportPath, args, ".", "");
  }
  static int Check(const std::string& dir) {
    const ChildResult r = test_support::RunProgram(test_support::kDbcheckPath, {dir}, ".", "");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.exitCode;
  }

  // A directory of CSV input: customers.csv and activities.csv with these
  // rows after their headers.
  std::string CsvInput(const std::string& name, const std::string& customers,
                       const std::string& activities = "") {
    const std::string dir = Path(name);
    ::mkdir(dir.c_str(), 0777);
    test_support::WriteFileText(dir + "/customers.csv", kCustomersHeader + customers);
    test_support::WriteFileText(dir + "/activities.csv", kActivitiesHeader + activities);
    return dir;
  }

  test_support::TempDir temp_;
  std::string data_;
  Fixture fixture_;
};

// The table without its record numbers (the import gives new ones).
Table WithoutRecords(Table t) {
  for (auto& row : t.rows) row[0] = Cell{};
  return t;
}

struct Format {
  const char* option;
  const char* name;
};

class RoundTripTest : public ImportTest, public ::testing::WithParamInterface<Format> {};

TEST_P(RoundTripTest, ExportedImportedIntoNewDatabasesAndExportedAgainGivesTheSameTables) {
  const Format f = GetParam();
  const bool sqlite = std::string(f.option) == "--sqlite";
  const std::string first = Path(sqlite ? "first.db" : "first");
  const std::string again = Path(sqlite ? "again.db" : "again");
  const std::string fresh = Path("fresh");
  ASSERT_EQ(::mkdir(fresh.c_str(), 0777), 0);
  ASSERT_EQ(Export({f.option, first, data_}).exitCode, 0);

  const ChildResult run = Import({f.option, first, "--create", fresh});
  ASSERT_EQ(run.exitCode, dbimport::kExitImported) << run.errors;
  EXPECT_NE(run.output.find("customers: 4 rows read"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("4 added to CUSTDB"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("7 added to ACTDB"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("CUSTDB does not hold: 1"), std::string::npos) << run.output;
  Check(fresh);
  ASSERT_EQ(Export({f.option, again, fresh}).exitCode, 0);

  for (const Table* expected : {&fixture_.customers, &fixture_.activities}) {
    const std::string table = expected == &fixture_.customers ? "customers" : "activities";
    Table a, b;
    if (sqlite) {
      a = dbexport_test::ReadSqliteTable(first, table);
      b = dbexport_test::ReadSqliteTable(again, table);
    } else if (std::string(f.option) == "--csv") {
      a = dbexport_test::ReadCsvTable(first + "/" + table + ".csv", *expected);
      b = dbexport_test::ReadCsvTable(again + "/" + table + ".csv", *expected);
    } else {
      a = dbexport_test::ReadJsonLinesTable(first + "/" + table + ".jsonl", *expected);
      b = dbexport_test::ReadJsonLinesTable(again + "/" + table + ".jsonl", *expected);
    }
    a = WithoutRecords(a);
    b = WithoutRecords(b);
    EXPECT_EQ(b.columns, a.columns);
    ASSERT_EQ(b.rows.size(), expected->rows.size()) << table;
    ASSERT_EQ(b.rows.size(), a.rows.size()) << table;
    for (size_t r = 0; r < a.rows.size(); ++r) {
      for (size_t c = 0; c < a.rows[r].size(); ++c) {
        EXPECT_EQ(b.rows[r][c], a.rows[r][c]) << table << " row " << r << ", " << a.columns[c];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest,
                         ::testing::Values(Format{"--sqlite", "Sqlite"}, Format{"--csv", "Csv"},
                                           Format{"--jsonl", "JsonLines"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A CSV export's text without the record numbers (the first field of each
// row; no continuation line of a quoted field of the fixture starts with
// digits and a comma).
std::string WithoutRecordNumbers(const std::string& csv) {
  return std::regex_replace(csv, std::regex("(^|\r\n)[0-9]+,"), "$1,");
}

TEST_F(ImportTest, FieldsALayoutFileNamesGoBackToTheirBytes) {
  const std::string layout = Path("layout.json");
  test_support::WriteFileText(layout, R"({
    "customers": [
      {"name": "code", "offset": 83, "width": 4, "type": "unsigned"},
      {"name": "delta", "offset": 90, "width": 2, "type": "signed"},
      {"name": "tag", "offset": 40, "width": 11, "type": "text"},
      {"name": "raw", "offset": 100, "width": 5, "type": "blob"}
    ],
    "activities": [ {"name": "flags", "offset": 84, "width": 1, "type": "unsigned"} ]
  })");
  const std::string first = Path("first");
  const std::string again = Path("again");
  const std::string fresh = Path("fresh");
  ASSERT_EQ(::mkdir(fresh.c_str(), 0777), 0);
  ASSERT_EQ(Export({"--csv", first, "--layout", layout, data_}).exitCode, 0);
  const ChildResult run = Import({"--csv", first, "--layout", layout, "--create", fresh});
  ASSERT_EQ(run.exitCode, dbimport::kExitImported) << run.errors;
  Check(fresh);
  ASSERT_EQ(Export({"--csv", again, "--layout", layout, fresh}).exitCode, 0);
  for (const char* table : {"/customers.csv", "/activities.csv"}) {
    const Bytes a = test_support::ReadFileBytes(first + table);
    const Bytes b = test_support::ReadFileBytes(again + table);
    EXPECT_EQ(WithoutRecordNumbers(std::string(b.begin(), b.end())),
              WithoutRecordNumbers(std::string(a.begin(), a.end())))
        << table;
  }
  // Without the layout file the named columns are not the table's.
  const ChildResult plain = Import({"--csv", first, data_});
  EXPECT_EQ(plain.exitCode, dbimport::kExitCannotRun);
  EXPECT_NE(plain.errors.find("customers.csv: column tag is not a column of the customers table"),
            std::string::npos) << plain.errors;
}

TEST_F(ImportTest, EachRefusalNamesWhereAndWhatAndLeavesTheFilesAsTheyWere) {
  const struct {
    const char* name;
    std::string customers;
    int code;
    std::vector<std::string> said;
  } cases[] = {
      {"unencodable", CustomerLine("000777", "\xE2\x82\xAC" "uro"), dbimport::kExitRowsRefused,
       {"customers.csv, row 1, column key_field_2", "\"\xE2\x82\xAC\"",
        "no form in code page 437", "nothing was written"}},
      {"not UTF-8", CustomerLine("000777", "A\xFF"), dbimport::kExitRowsRefused,
       {"row 1, column key_field_2: the byte ff is not UTF-8 (value \"A\\xff\")"}},
      {"too long", CustomerLine("000777", "ABCDEFGHIJK"), dbimport::kExitRowsRefused,
       {"row 1, column key_field_2: 11 characters, longer than its field of 10",
        "\"ABCDEFGHIJK\""}},
      {"blob size", CustomerLine("000777", "K2", "K3", 20), dbimport::kExitRowsRefused,
       {"row 1, column uninterpreted_30: a blob of 20 bytes, its field has 21"}},
      {"zero byte in a key", CustomerLine("000777", "K2", std::string("K\0" "3", 3)),
       dbimport::kExitRowsRefused,
       {"row 1, column key_field_3: a zero byte, which a key cannot hold", "\"K\\x003\""}},
      {"malformed", ",000777,\"open\r\n", dbimport::kExitRowsRefused,
       {"customers.csv, row 1: a quoted field is not closed"}},
      {"in the store", CustomerLine("000777") + CustomerLine("000001"),
       dbimport::kExitRowsRefused,
       {"row 2: customer number \"000001\" is in CUSTDB already (record 2)",
        "1 row with a unique key that is taken"}},
      {"twice in the input", CustomerLine("000777") + CustomerLine("000888") +
                                 CustomerLine("000777"),
       dbimport::kExitRowsRefused, {"row 3: customer number \"000777\" is also in row 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = CsvInput("in", c.customers);
    const std::vector<FileState> before = Snapshot(data_);
    const ChildResult run = Import({"--csv", in, data_});
    EXPECT_EQ(run.exitCode, c.code) << run.errors;
    for (const std::string& s : c.said) {
      EXPECT_NE(run.errors.find(s), std::string::npos) << s << "\n" << run.errors;
    }
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(Snapshot(data_), before);
  }
}

TEST_F(ImportTest, AnInputThatIsMissingOrNotOfItsKindIsNamedAsSuch) {
  const std::string text = Path("notes.txt");
  test_support::WriteFileText(text, "not a database\n");
  const std::string missing = Path("missing");
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--csv", missing}, "dbimport: --csv: cannot read '" + missing +
                               "': No such file or directory; nothing was written\n"},
      {{"--jsonl", text}, "dbimport: --jsonl: cannot read '" + text +
                              "': Not a directory; nothing was written\n"},
      {{"--sqlite", missing + ".db"}, "dbimport: --sqlite: cannot read '" + missing +
                                          ".db': No such file or directory; nothing was written\n"},
      {{"--sqlite", temp_.path()}, "dbimport: --sqlite: cannot read '" + temp_.path() +
                                       "': Is a directory; nothing was written\n"},
      {{"--sqlite", text}, "dbimport: --sqlite: '" + text +
                               "' is not a SQLite database; nothing was written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const std::vector<FileState> before = Snapshot(data_);
    std::vector<std::string> args = c.args;
    args.push_back(data_);
    const ChildResult run = Import(args);
    EXPECT_EQ(run.exitCode, dbimport::kExitCannotRun);
    EXPECT_EQ(run.errors, c.said);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(Snapshot(data_), before);
  }
}

TEST_F(ImportTest, AStoreThatIsNotSoundOrABusyDirectoryIsRefusedUntouched) {
  const std::string in = CsvInput("in", CustomerLine("000777"));
  dbexport_test::PatchByte(data_ + "/ACTDB._DA", 20, 1);  // NotClosed
  std::vector<FileState> before = Snapshot(data_);
  ChildResult run = Import({"--csv", in, data_});
  EXPECT_EQ(run.exitCode, dbimport::kExitNotSound);
  EXPECT_NE(run.errors.find("ACTDB is not sound: run rekey first"), std::string::npos)
      << run.errors;
  EXPECT_EQ(Snapshot(data_), before);
  dbexport_test::PatchByte(data_ + "/ACTDB._DA", 20, 0);

  // A rebuild in progress (its records in ACTDB._SA) is named once, as the
  // check names it.
  std::filesystem::copy_file(data_ + "/ACTDB._DA", data_ + "/ACTDB._SA");
  before = Snapshot(data_);
  run = Import({"--csv", in, data_});
  EXPECT_EQ(run.exitCode, dbimport::kExitNotSound);
  EXPECT_NE(run.errors.find("dbimport: ACTDB: a rebuild in progress: its records are in "
                            "ACTDB._SA"),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(run.errors.find("ACTDB: ACTDB:"), std::string::npos) << run.errors;
  EXPECT_EQ(Snapshot(data_), before);
  std::filesystem::remove(data_ + "/ACTDB._SA");

  {
    platform::DirectoryLock held;
    ASSERT_EQ(held.Acquire(data_, platform::DirectoryLock::Mode::kShared), platform::kDosOk);
    before = Snapshot(data_);
    run = Import({"--csv", in, data_});
    EXPECT_EQ(run.exitCode, dbimport::kExitDirectoryInUse);
    EXPECT_NE(run.errors.find("in use by another program"), std::string::npos) << run.errors;
    EXPECT_EQ(Snapshot(data_), before);
  }

  // --create refuses databases that are there.
  run = Import({"--csv", in, "--create", data_});
  EXPECT_EQ(run.exitCode, dbimport::kExitCannotRun);
  EXPECT_NE(run.errors.find("CUSTDB._DA exists already"), std::string::npos) << run.errors;
  EXPECT_EQ(Snapshot(data_), before);
}

TEST_F(ImportTest, SkippedDuplicatesAreListedAndTheOtherRowsAdded) {
  const std::string first = Path("first");
  ASSERT_EQ(Export({"--csv", first, data_}).exitCode, 0);
  // Every exported row is in the store already; one new customer beside them.
  std::ofstream(first + "/customers.csv", std::ios::app) << CustomerLine("000777");
  const std::string report = Path("skipped.txt");
  const std::string summary = Path("summary.json");
  const ChildResult run =
      Import({"--csv", first, "--skip-duplicates", report, "--summary", summary, data_});
  EXPECT_EQ(run.exitCode, dbimport::kExitSkipped) << run.errors;
  const Bytes listed = test_support::ReadFileBytes(report);
  const std::string text(listed.begin(), listed.end());
  EXPECT_NE(text.find("customers.csv, row 1: customer number \"000001\" is in CUSTDB already"),
            std::string::npos) << text;
  EXPECT_NE(text.find("activities.csv, row 7: activity key"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 7) << text;
  EXPECT_NE(run.output.find("5 rows read from " + first + "/customers.csv, 1 added to CUSTDB, "
                            "4 skipped"),
            std::string::npos) << run.output;
  const Bytes json = test_support::ReadFileBytes(summary);
  EXPECT_NE(std::string(json.begin(), json.end()).find("\"read\": 5, \"added\": 1"),
            std::string::npos);
  Check(data_);
  const std::string again = Path("again");
  ASSERT_EQ(Export({"--csv", again, data_}).exitCode, 0);
  const Bytes exported = test_support::ReadFileBytes(again + "/customers.csv");
  EXPECT_NE(std::string(exported.begin(), exported.end()).find(",000777,K2,K3,"),
            std::string::npos);
}

// One number a query of a SQLite database answers.
int64_t QueryNumber(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
  int64_t n = -1;
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) n = sqlite3_column_int64(s, 0);
  EXPECT_TRUE(rc == SQLITE_ROW || rc == SQLITE_DONE) << sql;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

TEST_F(ImportTest, TheDroppedDuplicatesOfARebuildGivenNewKeysComeBackWithEveryKey) {
  // A sample database with duplicate customer numbers and activity keys
  // and an activity that cannot be read, rebuilt: its reports hold them.
  const std::string sample = Path("sample");
  ChildResult r = test_support::RunProgram(test_support::kSampledbPath, {sample, "2000"}, ".", "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = test_support::RunProgram(test_support::kRekeyPath, {"--yes"}, sample, "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string first = Path("first.db");
  ASSERT_EQ(Export({"--sqlite", first, sample}).exitCode, 0);
  const int64_t customers = QueryNumber(first, "SELECT count(*) FROM customers");
  const int64_t activities = QueryNumber(first, "SELECT count(*) FROM activities");
  const int64_t customerDuplicates =
      QueryNumber(first, "SELECT count(*) FROM dropped_customers WHERE reason = 'duplicate'");
  const int64_t activityDuplicates =
      QueryNumber(first, "SELECT count(*) FROM dropped_activities WHERE reason = 'duplicate'");
  const int64_t notReadable =
      QueryNumber(first, "SELECT count(*) FROM dropped_activities WHERE reason <> 'duplicate'");
  ASSERT_GT(customerDuplicates, 0);
  ASSERT_GT(activityDuplicates, 0);
  ASSERT_GT(notReadable, 0);

  // The operator's edit: a new customer number for each duplicate customer,
  // a new rest of the key for each duplicate activity.
  QueryNumber(first, "UPDATE dropped_customers SET customer_number = printf('Z%05d', entry) "
                     "WHERE reason = 'duplicate'");
  QueryNumber(first, "UPDATE dropped_activities SET key_rest = printf('Z%03d', entry) "
                     "WHERE reason = 'duplicate'");
  r = Import({"--sqlite", first, "--dropped", sample});
  ASSERT_EQ(r.exitCode, dbimport::kExitImported) << r.errors;
  EXPECT_NE(r.output.find(std::to_string(customerDuplicates) + " added to CUSTDB"),
            std::string::npos) << r.output;
  EXPECT_NE(r.output.find(std::to_string(notReadable) + " passed over"), std::string::npos)
      << r.output;
  EXPECT_NE(r.errors.find("reason \"not readable\": the entry holds no record to import"),
            std::string::npos) << r.errors;
  Check(sample);  // every record against every key

  const std::string again = Path("again.db");
  ASSERT_EQ(Export({"--sqlite", again, sample}).exitCode, 0);
  EXPECT_EQ(QueryNumber(again, "SELECT count(*) FROM customers"), customers + customerDuplicates);
  EXPECT_EQ(QueryNumber(again, "SELECT count(*) FROM activities"), activities + activityDuplicates);
  // Each one present with its fields as the report had them.
  const std::string sameCustomers =
      "SELECT count(*) FROM customers c JOIN f.dropped_customers d USING (customer_number, "
      "key_field_2, key_field_3, uninterpreted_30, key_field_4, uninterpreted_83)";
  const std::string sameActivities =
      "SELECT count(*) FROM activities a JOIN f.dropped_activities d USING (customer_number, "
      "activity_date, key_rest, activity_text, uninterpreted_80, note_length, note)";
  for (const auto& [sql, expected] :
       {std::pair{sameCustomers, customerDuplicates}, std::pair{sameActivities,
                                                                activityDuplicates}}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(again.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, ("ATTACH '" + first + "' AS f").c_str(), nullptr, nullptr,
                           nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(s, 0), expected) << sql;
    sqlite3_finalize(s);
    sqlite3_close(db);
  }
}

// dbimport's main flow in a child process: its command line taken and its
// parts started, then inChild (a fault or hook to arrange), then the run.
ChildResult ImportInChild(const std::vector<std::string>& args,
                          const std::function<void()>& inChild) {
  return test_support::RunInChild(
      [&] {
        std::vector<std::string> words = {"dbimport"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        appdb::TakeCommandLine(static_cast<int>(words.size()), argv.data(),
                               dbimport::ImportProgramDescription());
        appdb::StartProgramParts();
        inChild();
        platform::Halt(dbimport::RunImportProgram());
      },
      99);
}

// The same with the Nth write from the start of the import (0 = the first)
// failing once.
ChildResult ImportWithFailingWrite(const std::vector<std::string>& args, int64_t n) {
  std::unique_ptr<test_support::ScopedFileCallFault> fault;
  return ImportInChild(args, [&] {
    fault = std::make_unique<test_support::ScopedFileCallFault>(test_support::FileCall::kWrite,
                                                                n, false);
  });
}

TEST_F(ImportTest, AWriteFailurePartWayLeavesTheStoreNotClosedAndRekeyRepairsIt) {
  const std::string first = Path("first");
  ASSERT_EQ(Export({"--csv", first, data_}).exitCode, 0);
  const std::string empty = Path("empty");
  ASSERT_EQ(::mkdir(empty.c_str(), 0777), 0);
  ASSERT_EQ(Import({"--csv", CsvInput("none", ""), "--create", empty}).exitCode, 0);
  Check(empty);

  for (const bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "with a backup" : "without a backup");
    const std::string run = Path(backup ? "run-backup" : "run");
    const std::string saved = Path(backup ? "saved-backup" : "saved");
    // The first write that fails after the backup is made (its writes come
    // first) and after the first record is written.
    ChildResult failed;
    for (int64_t n = 6; n < 400; ++n) {
      std::filesystem::remove_all(run);
      std::filesystem::remove_all(saved);
      std::filesystem::copy(empty, run);
      std::vector<std::string> args = {"--csv", first, run};
      if (backup) args = {"--csv", first, "--backup", saved, run};
      failed = ImportWithFailingWrite(args, n);
      if (failed.exitCode != dbimport::kExitCannotRun) break;
    }
    EXPECT_EQ(failed.exitCode,
              backup ? dbimport::kExitWriteFailedBackup : dbimport::kExitWriteFailed);
    EXPECT_EQ(test_support::ReadFileBytes(run + "/CUSTDB._DA").at(20), 1) << "NotClosed";
    if (backup) {
      // The backup holds the files as they were before the import.
      for (const char* name : {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"}) {
        EXPECT_EQ(test_support::ReadFileBytes(saved + "/" + name),
                  test_support::ReadFileBytes(empty + "/" + name)) << name;
      }
    }
    const ChildResult rekey =
        test_support::RunProgram(test_support::kRekeyPath, {"--yes"}, run, "");
    EXPECT_EQ(rekey.exitCode, 0) << rekey.output;
    Check(run);
  }
}

// dbimport's main flow in a child process, its standard error into
// errorsFile, with SIGINT raised at the Nth write from the start of the
// import (0 = the first), as Ctrl-C comes in the middle of the writes.
int64_t SignalAtWrite = -1;
void RaiseAtTheWrite(int16_t, uint16_t) {
  if (SignalAtWrite-- == 0) std::raise(SIGINT);
}
ChildResult ImportInterruptedAtWrite(const std::vector<std::string>& args, int64_t n,
                                     const std::string& errorsFile) {
  return ImportInChild(args, [&] {
    const int fd = ::open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(fd, 2);
    SignalAtWrite = n;
    platform::Seam.onWrite = &RaiseAtTheWrite;
  });
}

TEST_F(ImportTest, ASignalDuringTheWritesSaysSoWritesTheSummaryAndRekeyRepairs) {
  const std::string first = Path("first");
  ASSERT_EQ(Export({"--csv", first, data_}).exitCode, 0);
  const std::string empty = Path("empty");
  ASSERT_EQ(::mkdir(empty.c_str(), 0777), 0);
  ASSERT_EQ(Import({"--csv", CsvInput("none", ""), "--create", empty}).exitCode, 0);

  const std::string run = Path("run");
  const std::string summary = Path("summary.json");
  const std::string errors = Path("errors.txt");
  std::filesystem::copy(empty, run);
  const ChildResult ended = ImportInterruptedAtWrite({"--csv", first, "--summary", summary, run},
                                                     2, errors);
  EXPECT_EQ(ended.exitCode, 128 + SIGINT);
  const Bytes saidBytes = test_support::ReadFileBytes(errors);
  const std::string said(saidBytes.begin(), saidBytes.end());
  EXPECT_NE(said.find("dbimport: interrupted by SIGINT while adding the rows of " + first +
                      "/customers.csv to CUSTDB\n"
                      "dbimport: CUSTDB is marked as not closed: run rekey to repair it"),
            std::string::npos)
      << said;
  std::ifstream in(summary);
  nlohmann::json j;
  ASSERT_NO_THROW(j = nlohmann::json::parse(in));
  EXPECT_EQ(j["interrupted"], true);
  EXPECT_EQ(j["signal"], SIGINT);
  EXPECT_EQ(j["exitCode"], 128 + SIGINT);
  EXPECT_EQ(test_support::ReadFileBytes(run + "/CUSTDB._DA").at(20), 1) << "NotClosed";
  // ACTDB was not written: as it was.
  for (const char* name : {"ACTDB._DA", "ACTDB._IX"}) {
    EXPECT_EQ(test_support::ReadFileBytes(run + "/" + name),
              test_support::ReadFileBytes(empty + "/" + name)) << name;
  }
  const ChildResult rekey = test_support::RunProgram(test_support::kRekeyPath, {"--yes"}, run, "");
  EXPECT_EQ(rekey.exitCode, 0) << rekey.output;
  Check(run);
}

}  // namespace
}  // namespace dbimport_test
