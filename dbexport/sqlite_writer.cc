// The SQLite output: one database with a table per store, its rows inserted
// through one prepared statement with bound parameters (never SQL made from
// data), the indexes of the stores' keys built after the rows, all in one
// transaction. The database is written under a temporary name and renamed
// into place after the commit (output_file.h), so a failed or refused export
// leaves nothing and an existing file is replaced only with --replace. The
// journal is off during the load: the temporary file is the roll-back.
// SQLite's page cache is held to 2 MiB, which also bounds the memory of
// each of its sorter's lists while it builds an index (it spills sorted
// runs to temporary files), and its sorter runs on two helper threads
// besides: the export's memory does not grow with the stores. (The rows go
// in in order, appended, and a small cache keeps each sorted run within
// the processor's caches: a larger one made the export slower.)
//
// Indexes (one per key of the stores):
//   customers_key_1   UNIQUE (customer_number)
//   customers_key_2   (key_field_2)
//   customers_key_3   (key_field_3)
//   customers_key_4   (key_field_4 COLLATE NOCASE)   key 4 ignores case
//   activities_key_1  UNIQUE (customer_number, activity_date, key_rest)
//   activities_key_2  (customer_number, activity_text COLLATE NOCASE)
#include <sqlite3.h>

#include "dbexport/output_file.h"
#include "dbexport/temporary_files.h"
#include "dbexport/table_writer.h"
#include "exchange/sql_name.h"

namespace dbexport {

namespace {

// Identifiers are the fixed column names and layout-file names checked to
// be identifiers; quoted all the same.
std::string Quote(const std::string& name) { return exchange::QuotedSqlName(name); }

const char* SqlType(exchange::ColumnType t) {
  switch (t) {
    case exchange::ColumnType::kInteger: return "INTEGER";
    case exchange::ColumnType::kText: return "TEXT";
    case exchange::ColumnType::kBlob: return "BLOB";
  }
  return "";
}

struct IndexSpec {
  const char* table;
  const char* name;
  const char* columns;
  bool unique;
};
constexpr IndexSpec kIndexes[] = {
    {"customers", "customers_key_1", "\"customer_number\"", true},
    {"customers", "customers_key_2", "\"key_field_2\"", false},
    {"customers", "customers_key_3", "\"key_field_3\"", false},
    {"customers", "customers_key_4", "\"key_field_4\" COLLATE NOCASE", false},
    {"activities", "activities_key_1", "\"customer_number\", \"activity_date\", \"key_rest\"",
     true},
    {"activities", "activities_key_2", "\"customer_number\", \"activity_text\" COLLATE NOCASE",
     false},
};

class SqliteWriter : public TableWriter {
 public:
  explicit SqliteWriter(std::string target) : target_(std::move(target)) {}
  ~SqliteWriter() override {
    if (insert_ != nullptr) sqlite3_finalize(insert_);
    if (db_ != nullptr) sqlite3_close(db_);
  }

  bool BeginTable(const TableLayout& table, std::string* error) override {
    if (db_ == nullptr && !OpenDatabase(error)) return false;
    std::string create = "CREATE TABLE " + Quote(table.name) + " (";
    std::string insert = "INSERT INTO " + Quote(table.name) + " VALUES (";
    for (size_t i = 0; i < table.columns.size(); ++i) {
      if (i > 0) {
        create += ", ";
        insert += ", ";
      }
      create += Quote(table.columns[i].name) + " " + SqlType(table.columns[i].type);
      insert += "?";
    }
    create += ")";
    insert += ")";
    if (!Run(create, error)) return false;
    if (sqlite3_prepare_v2(db_, insert.c_str(), -1, &insert_, nullptr) != SQLITE_OK) {
      return Fail(error);
    }
    table_ = table.name;
    return true;
  }

  bool WriteRow(const Row& row, std::string* error) override {
    for (size_t i = 0; i < row.size(); ++i) {
      const Value& v = row[i];
      const int at = static_cast<int>(i) + 1;
      int rc = SQLITE_OK;
      switch (v.kind) {
        case Value::kNull: rc = sqlite3_bind_null(insert_, at); break;
        case Value::kInteger: rc = sqlite3_bind_int64(insert_, at, v.integer); break;
        case Value::kText:
          rc = sqlite3_bind_text(insert_, at, v.bytes.data(), static_cast<int>(v.bytes.size()),
                                 SQLITE_STATIC);
          break;
        case Value::kBlob:
          rc = sqlite3_bind_blob(insert_, at, v.bytes.data(), static_cast<int>(v.bytes.size()),
                                 SQLITE_STATIC);
          break;
      }
      if (rc != SQLITE_OK) return Fail(error);
    }
    const int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE) return Fail(error);
    return true;
  }

  bool EndTable(std::string* error) override {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    for (const IndexSpec& index : kIndexes) {
      if (table_ != index.table) continue;
      const std::string sql = std::string(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                              Quote(index.name) + " ON " + Quote(index.table) + " (" +
                              index.columns + ")";
      if (!Run(sql, error)) return false;
    }
    return true;
  }

  bool Commit(bool replace, std::string* error) override {
    if (db_ == nullptr && !OpenDatabase(error)) return false;
    if (!Run("COMMIT", error)) return false;
    const int rc = sqlite3_close(db_);
    db_ = nullptr;
    if (rc != SQLITE_OK) {
      *error = target_ + ": " + sqlite3_errstr(rc);
      return false;
    }
    {
      // Opened by its name: under the lock a signal's removal takes.
      const TemporaryFilesLock hold;
      if (!SyncPath(file_.temporaryPath(), error)) return false;
    }
    return file_.Commit(replace, error);
  }

 private:
  bool Fail(std::string* error) {
    *error = target_ + ": " + sqlite3_errmsg(db_);
    return false;
  }

  bool Run(const std::string& sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    *error = target_ + ": " + (message != nullptr ? message : "SQLite failed");
    sqlite3_free(message);
    return false;
  }

  bool OpenDatabase(std::string* error) {
    // The empty temporary file is an empty database for SQLite.
    if (!file_.Create(target_, error) || !file_.Close(error)) return false;
    int rc = 0;
    {
      // Opened by its name: under the lock a signal's removal takes, so
      // that it is opened before the removal or not at all.
      const TemporaryFilesLock hold;
      rc = sqlite3_open_v2(file_.temporaryPath().c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    }
    if (rc != SQLITE_OK) {
      *error = target_ + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
      return false;
    }
    // Pages of 16 KiB (set while the database is empty): a sixth fewer
    // seconds for the load and the index builds than the default 4 KiB.
    return Run("PRAGMA page_size = 16384", error) && Run("PRAGMA journal_mode = OFF", error) &&
           Run("PRAGMA synchronous = OFF", error) && Run("PRAGMA locking_mode = EXCLUSIVE", error) &&
           Run("PRAGMA cache_size = -2048", error) && Run("PRAGMA threads = 2", error) &&
           Run("BEGIN", error);
  }

  std::string target_;
  OutputFile file_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  std::string table_;
};

}  // namespace

std::unique_ptr<TableWriter> MakeSqliteWriter(const std::string& target) {
  return std::make_unique<SqliteWriter>(target);
}

}  // namespace dbexport
