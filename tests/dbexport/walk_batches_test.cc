// The walk of a sound store runs ahead of the writes on a thread of its
// own, handing its rows over in a fixed few batches: the hand-over keeps
// the order and stops a filling side that waits; an export of a store many
// batches long holds every record once in key 1 order (the sample database
// rebuilt by the built rekey); and a write that fails while the walk runs
// ahead ends the export with exit 2, one line naming the output, and
// nothing written.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "dbexport/batch_hand_over.h"
#include "tests/dbexport/export_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/program_paths.h"

namespace dbexport_test {
namespace {

using WalkBatchesTest = test_support::FreshStateTest;

struct Numbered {
  int first = 0;
  int count = 0;
};

TEST_F(WalkBatchesTest, TheHandOverKeepsTheOrderAndStopReleasesTheFillingSide) {
  // 1000 batches through a set of 3, each numbered after the one before.
  dbexport::BatchHandOver<Numbered> handOver(3);
  std::thread filler([&handOver] {
    int next = 0;
    for (int i = 0; i < 1000; ++i) {
      Numbered* b = handOver.TakeEmpty();
      ASSERT_NE(b, nullptr);
      b->first = next;
      b->count = 1 + i % 7;
      next += b->count;
      handOver.PutFull(b);
    }
  });
  int expected = 0;
  for (int i = 0; i < 1000; ++i) {
    Numbered* b = handOver.TakeFull();
    ASSERT_EQ(b->first, expected) << "batch " << i;
    expected += b->count;
    handOver.PutEmpty(b);
  }
  filler.join();

  // A filling side waiting with every batch full gets nil once stopped.
  dbexport::BatchHandOver<Numbered> stopped(2);
  Numbered* last = reinterpret_cast<Numbered*>(1);
  std::thread waiting([&stopped, &last] {
    for (;;) {
      Numbered* b = stopped.TakeEmpty();
      if (b == nullptr) break;
      stopped.PutFull(b);
    }
    last = nullptr;
  });
  EXPECT_NE(stopped.TakeFull(), nullptr);  // taken, never given back
  stopped.Stop();
  waiting.join();
  EXPECT_EQ(last, nullptr);
}

class LargeStoreTest : public test_support::FreshStateTest {
 protected:
  // The sample database of 12,000 customers (6,000 activities), rebuilt.
  void SetUp() override {
    ASSERT_TRUE(dirs_.Make("/tmp/dbexport_walk_XXXXXX", false));
    ASSERT_EQ(::mkdir(dirs_.data.c_str(), 0777), 0);
    const std::string make = std::string(test_support::kSampledbPath) + " " + dirs_.data +
                             " 12000 > /dev/null && cd " + dirs_.data + " && echo Y | " +
                             test_support::kRekeyPath + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
  }
  ExportDirs dirs_;
};

// The values of a query, one string a row (columns joined by '|').
std::vector<std::string> Rows(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  std::vector<std::string> rows;
  while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      row += (i > 0 ? "|" : "") + std::string(text != nullptr ? text : "");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

TEST_F(LargeStoreTest, EveryRecordOnceInKey1Order) {
  const std::string db = dirs_.out + "/x.db";
  const ExportRun run = Export({"--sqlite", db, dirs_.data});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* table : {"customers", "activities"}) {
    // The count the export reports equals the live records (the report's
    // words), and each record number is in one row.
    const std::vector<std::string> counts =
        Rows(db, std::string("SELECT count(*), count(DISTINCT record) FROM ") + table);
    ASSERT_EQ(counts.size(), 1u);
    const std::string n = counts[0].substr(0, counts[0].find('|'));
    EXPECT_EQ(counts[0], n + "|" + n) << table;
    EXPECT_GT(std::stoi(n), 5000) << table;
    EXPECT_NE(run.out.find(std::string(table) + ": " + n.substr(0, n.size() - 3) + "," +
                           n.substr(n.size() - 3) + " records exported from "),
              std::string::npos)
        << run.out;
  }
  // Rows in key 1 order (the sample's keys are digits and letters: the
  // text's order is the key's): no row after one with a greater key.
  const char* outOfOrder[] = {
      "SELECT count(*) FROM customers a JOIN customers b ON b.rowid = a.rowid + 1 "
      "WHERE b.customer_number <= a.customer_number",
      "SELECT count(*) FROM activities a JOIN activities b ON b.rowid = a.rowid + 1 "
      "WHERE (b.customer_number, b.activity_date, b.key_rest) <= "
      "(a.customer_number, a.activity_date, a.key_rest)"};
  for (const char* sql : outOfOrder) EXPECT_EQ(Rows(db, sql), std::vector<std::string>{"0"}) << sql;
}

TEST_F(LargeStoreTest, AWriteThatFailsWhileTheWalkRunsAheadEndsWithNothingWritten) {
  // Files of the process held to 1 MiB: SQLite's first write of pages out
  // of its cache fails, many batches into the customers' walk.
  const std::string db = dirs_.out + "/x.db";
  const test_support::ChildResult child = test_support::RunInChild(
      [&] {
        const rlimit limit{1 << 20, 1 << 20};
        std::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(99);
        const ExportRun run = Export({"--sqlite", db, dirs_.data});
        std::printf("%d\n%s", run.exitCode, run.err.c_str());
      },
      0);
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.output.rfind("2\ndbexport: " + db + ": ", 0), 0u) << child.output;
  // One line: the failed write (no read failure besides it).
  EXPECT_EQ(std::count(child.output.begin(), child.output.end(), '\n'), 2) << child.output;
  EXPECT_EQ(test_support::DirectoryNames(dirs_.out), std::vector<std::string>{});
}

}  // namespace
}  // namespace dbexport_test
