// SQLite input, as dbexport writes it: tables customers and activities
// (and the others an import may read) of one database, opened read-only.
// One read transaction spans every pass over the tables, so that each pass
// reads the same rows even when another program writes the database
// meanwhile. Values come as SQLite holds them: integers, texts, blobs and
// nulls; a real number is no value of any column.
#include <sqlite3.h>

#include <string>

#include "dbimport/row_source.h"
#include "exchange/sql_name.h"

namespace dbimport {

namespace {

// Reads the tables of one SQLite file row by row and turns each column into a tagged Value.
// HasTable and Open both go through Connect, which opens the file once and starts the transaction.
// Open then prepares a SELECT and takes its column names, and Next steps that statement, so it
// needs a successful Open before it. A second pass replaces the statement but keeps the connection
// and its transaction.
std::string Quote(const std::string& name) { return exchange::QuotedSqlName(name); }

class SqliteSource : public RowSource {
 public:
  explicit SqliteSource(std::string path) : path_(std::move(path)) {}
  ~SqliteSource() override {
    // The statement goes first, because sqlite3_close refuses a connection that still has one.
    if (select_ != nullptr) sqlite3_finalize(select_);
    if (db_ != nullptr) sqlite3_close(db_);
  }

  // The name is bound as a parameter, so it needs no quoting; views do not count. A failed
  // connection also gives false and its message is dropped, but db_ stays null, so a later Open
  // tries again.
  bool HasTable(const std::string& table) override {
    std::string error;
    if (!Connect(&error)) return false;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                           -1, &s, nullptr) != SQLITE_OK) {
      return false;
    }
    sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(s) == SQLITE_ROW;
    sqlite3_finalize(s);
    return found;
  }

  std::string Where(const std::string& table) const override {
    return path_ + ", table " + table;
  }
  bool typed() const override { return true; }

  bool Open(const std::string& table, std::string* error) override {
    if (!Connect(error)) return false;
    if (select_ != nullptr) sqlite3_finalize(select_);
    select_ = nullptr;
    table_ = table;
    row_ = 0;
    columns_.clear();
    const std::string sql = "SELECT * FROM " + Quote(table);
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &select_, nullptr) != SQLITE_OK) {
      *error = Where(table) + ": " + sqlite3_errmsg(db_);
      return false;
    }
    // The names come from the prepared statement, before any step, so an empty table has its
    // columns too.
    for (int i = 0; i < sqlite3_column_count(select_); ++i) {
      columns_.emplace_back(sqlite3_column_name(select_, i));
    }
    return true;
  }

  // False means either the end of the table or a failure; only a failure writes *error.
  bool Next(Row* row, std::string* error) override {
    const int rc = sqlite3_step(select_);
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) {
      *error = Where(table_) + ", row " + std::to_string(row_ + 1) + ": " + sqlite3_errmsg(db_);
      return false;
    }
    // Counted after the step: with two rows delivered, a failed step reports row_ + 1 = 3, and a
    // bad column in the third row reports row_ = 3.
    ++row_;
    row->resize(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) {
      // A reused row keeps old contents in the fields not set here, so kind decides which field
      // counts.
      Value& v = (*row)[i];
      const int c = static_cast<int>(i);
      switch (sqlite3_column_type(select_, c)) {
        case SQLITE_NULL: v.kind = Value::kNull; break;
        case SQLITE_INTEGER:
          v.kind = Value::kInteger;
          v.integer = sqlite3_column_int64(select_, c);
          break;
        case SQLITE_TEXT:
          v.kind = Value::kText;
          v.bytes.assign(reinterpret_cast<const char*>(sqlite3_column_text(select_, c)),
                         static_cast<size_t>(sqlite3_column_bytes(select_, c)));
          break;
        case SQLITE_BLOB: {
          v.kind = Value::kBlob;
          const void* p = sqlite3_column_blob(select_, c);
          const int n = sqlite3_column_bytes(select_, c);
          // SQLite gives a null pointer for a blob of zero length.
          v.bytes.assign(p != nullptr ? static_cast<const char*>(p) : "",
                         static_cast<size_t>(n));
          break;
        }
        // Only SQLITE_FLOAT is left. malformed_ is set here and not on a failed step, which tells
        // bad data from a read failure.
        default:
          malformed_ = true;
          *error = Where(table_) + ", row " + std::to_string(row_) + ", column " + columns_[i] +
                   ": a real number (" +
                   reinterpret_cast<const char*>(sqlite3_column_text(select_, c)) +
                   ") is no value of a column";
          return false;
      }
    }
    return true;
  }

 private:
  bool Connect(std::string* error) {
    if (db_ != nullptr) return true;
    // Without the create flag a missing file is an error, not a new database.
    const int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
      *error = path_ + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
      // A failed open usually still yields a handle, which holds the message and must be closed.
      if (db_ != nullptr) sqlite3_close(db_);
      db_ = nullptr;
      return false;
    }
    // Opening does not check the contents, so a file that is no database first fails at the SELECT
    // below.
    char* message = nullptr;
    // The read transaction begins with the first read and lasts until the
    // source is dropped.
    if (sqlite3_exec(db_, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                     &message) != SQLITE_OK) {
      *error = path_ + ": " + (message != nullptr ? message : "not a SQLite database");
      sqlite3_free(message);
      sqlite3_close(db_);
      db_ = nullptr;
      return false;
    }
    return true;
  }

  std::string path_;
  std::string table_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

}  // namespace

std::unique_ptr<RowSource> MakeSqliteSource(const std::string& path) {
  return std::make_unique<SqliteSource>(path);
}

}  // namespace dbimport
