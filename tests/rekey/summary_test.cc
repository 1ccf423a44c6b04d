// The run's summary: on standard error after a run that started rebuilding
// (and never on a pipe with progress in it), and as JSON with --summary
// FILE, counted against fixtures of known duplicates, unreadable activities
// and rejected records; a failed rebuild told in words.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "tests/rekey/rekey_fixture.h"

namespace rekey_test {
namespace {

using SummaryTest = RekeyTest;
using nlohmann::json;

// A missing or malformed file fails the test by name and leaves j null; the caller's first at() on
// that null then throws, so no later check passes by accident.
json ReadJson(const std::string& name) {
  std::ifstream in(name);
  json j;
  try {
    j = json::parse(in);
  } catch (const json::exception& e) {
    ADD_FAILURE() << name << ": " << e.what();
  }
  return j;
}

// 20 customers, 2 of them twice more (numbers C00003 and C00007).
Bytes CustomersWithDuplicates() {
  std::vector<Bytes> slots = Customers(20);
  // The copies follow the 20 originals, so 22 customers go in and the run must count 20 kept and 2
  // duplicates.
  slots.push_back(slots[3]);
  slots.push_back(slots[7]);
  return DataFile(DataHeader{}, slots);
}

// 10 activities, one of them twice, and two heads whose chains cannot be
// read (one loops on itself, one points past the end of the file).
Bytes ActivitiesWithDamage() {
  ChainedFile file;
  // The next slot to fill; NextSlots moves it on through the pointer, so the heads placed by hand
  // after the loop start where the last whole record ended.
  int32_t slot = 1;
  std::vector<Bytes> records;
  for (int i = 0; i < 10; ++i) {
    char key[32];
    // For i = 4 this gives C00004960105A004: a customer number, then a part that differs for each
    // i. i % 20 keeps the number among the 20 customers, so that no activity is rejected for want
    // of its customer.
    snprintf(key, sizeof key, "C%05d9601%02dA%03d", i % 20, 1 + i, i);
    records.push_back(Activity(key, "call " + std::to_string(i), Note(40 + i)));
    file.PutRecord(records.back(), file.NextSlots(records.back().size(), &slot));
  }
  // The very bytes of the fifth record again, in slots of their own: the one duplicate the test
  // counts.
  file.PutRecord(records[4], file.NextSlots(records[4].size(), &slot));
  // The head links to slot + 1, and the continuation there names slot + 1 as its own successor, so
  // following the chain never comes to an end.
  file.PutHead(slot, Activity("C00001960101LOOP", "loop", Note(414)), 506, slot + 1);
  file.PutContinuation(slot + 1, Note(505), 505, slot + 1);
  slot += 2;
  file.PutHead(slot, Activity("C00001960101PAST", "past", Note(414)), 506, 999);
  return file.Build();
}

// Checks one entry of the summary's "stores" array. Both stores go through these same lines, so
// the trace tells which one failed. report is a json value so that a caller can pass nullptr for a
// store without a report file, which compares equal to JSON null.
void ExpectStore(const json& s, const std::string& store, const std::string& outcome,
                 int kept, int duplicates, int unreadable, int rejected, const json& report) {
  SCOPED_TRACE(store);
  EXPECT_EQ(s.at("store"), store);
  EXPECT_EQ(s.at("outcome"), outcome);
  EXPECT_EQ(s.at("kept"), kept);
  EXPECT_EQ(s.at("duplicates"), duplicates);
  EXPECT_EQ(s.at("unreadable"), unreadable);
  EXPECT_EQ(s.at("rejected"), rejected);
  EXPECT_EQ(s.at("reportFile"), report);
}

TEST_F(SummaryTest, CountsOfARunWithDuplicatesAndUnreadableRecords) {
  WriteFileBytes("CUSTDB._DA", CustomersWithDuplicates());
  WriteFileBytes("ACTDB._DA", ActivitiesWithDamage());
  const RunResult run =
      RunProgram(kRekeyPath, {"--summary", "summary.json"}, dir(), "y\n");
  EXPECT_EQ(run.exitCode, 0);
  // The dialogue is as without the option; no progress on a pipe.
  EXPECT_EQ(run.output, DialogueHead() + BuiltVerifyLine() +
                            "\n\nProcessing customers.....\n\nProcessing customer activities.....\n"
                            "\nCustomers and Activities rebuilt.\n" + BuiltFixSummary());
  EXPECT_EQ(run.errors.find('\x1b'), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors,
            "\n"
            "Summary of the rebuild:\n"
            "  CUSTDB   rebuilt\n"
            "           records kept                        20\n"
            "           dropped as duplicates                2  (dumped in CUSTDB._MS)\n"
            "           dropped as unreadable                0\n"
            "           rejected into custlog._fx            0\n"
            "           deleted, on the free chain           0\n"
            "           not a record                         0\n"
            "           slots of the old data file          22\n"
            "  ACTDB    rebuilt\n"
            "           records kept                        10\n"
            "           dropped as duplicates                1  (dumped in ACTDB._MS)\n"
            "           dropped as unreadable                2  (dumped in ACTDB._MS)\n"
            "           rejected into actlog._fx             0\n"
            "           sections of these records            0\n"
            "           deleted, on the free chain           0\n"
            "           not a record                         1  left out\n"
            "           slots of the old data file          14\n"
            "  rekey ended with exit code 0.\n");

  const json j = ReadJson("summary.json");
  EXPECT_EQ(j.at("program"), "rekey");
  EXPECT_EQ(j.at("version"), "2.01");
  EXPECT_EQ(j.at("exitCode"), 0);
  EXPECT_EQ(j.at("rebuildStarted"), true);
  EXPECT_EQ(j.at("dataFix"), BuiltWithDataFixMode());
  EXPECT_EQ(j.at("consoleOutputLost"), false);
  EXPECT_EQ(j.at("directory"), dir());
  EXPECT_TRUE(j.at("failure").is_null());
  ASSERT_EQ(j.at("stores").size(), 2u);
  ExpectStore(j["stores"][0], "CUSTDB", "rebuilt", 20, 2, 0, 0, "CUSTDB._MS");
  ExpectStore(j["stores"][1], "ACTDB", "rebuilt", 10, 1, 2, 0, "ACTDB._MS");
  EXPECT_EQ(j["stores"][0].at("fixLog"), "custlog._fx");
  // Every slot accounted for: the looping record's continuation is no
  // record of its own.
  EXPECT_EQ(j["stores"][0].at("slots"), 22);
  EXPECT_EQ(j["stores"][1].at("slots"), 14);
  EXPECT_EQ(j["stores"][1].at("notARecord"), 1);
  EXPECT_TRUE(j["stores"][1].at("error").is_null());

  // The counts are what the stores and the reports hold.
  EXPECT_EQ(ReadStore("CUSTDB", 4).keys[0].size(), 20u);
  EXPECT_EQ(ReadStore("ACTDB", 2).keys[0].size(), 10u);
}

// Every slot of both old files is counted once: records kept and dropped,
// the continuation sections of the records read, the free chain (as far as
// it goes), and the rest as not a record; the counts add up to the slots.
TEST_F(SummaryTest, EverySlotIsAccountedFor) {
  std::vector<Bytes> customers = Customers(8);     // slots 1-8
  customers.push_back(customers[2]);               // 9: a duplicate
  customers.push_back(Freed(Customer("X1"), 11));  // 10: on the free chain
  customers.push_back(Freed(Customer("X2"), -1));  // 11: its end
  customers.push_back(Bytes(297, 0xEE));           // 12: garbage
  customers.push_back(Freed(Customer("X3"), -1));  // 13: freed, off the chain
  DataHeader h;
  h.freeHead = 10;
  h.freeCount = 2;
  Bytes custdb = DataFile(h, customers);
  custdb.resize(custdb.size() + 100, 0);  // a partial last slot: no slot
  WriteFileBytes("CUSTDB._DA", custdb);

  ChainedFile activities;
  activities.PutRecord(Activity("C00001960101AAAA", "one", Note(20)), {1});
  activities.PutRecord(Activity("C00002960101BBBB", "long", Note(1200)), {2, 5, 3});
  activities.PutFree(4, 7);                     // on the free chain
  activities.PutContinuation(6, Note(505), 505, 0);  // a section of no record
  activities.PutFree(7, -1);                    // the chain's end
  activities.PutHead(8, Activity("C00001960101LOOP", "loop", Note(414)), 506, 9);
  activities.PutContinuation(9, Note(505), 505, 9);  // loops: the record is unreadable
  activities.PutRecord(Activity("C00001960101AAAA", "again", Note(20)), {10});
  DataHeader a = ChainedFile::DefaultHeader();
  a.freeHead = 4;
  WriteFileBytes("ACTDB._DA", activities.Build(a));

  // The slots of a rebuild without the data checks (which would reject the
  // freed slots' short numbers and the garbage).
  const RunResult run =
      RunProgram(kRekeyPath, {"--no-data-fix", "--summary", "s.json"}, dir(), "y\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const json j = ReadJson("s.json");
  ASSERT_EQ(j.at("stores").size(), 2u);
  const struct {
    int kept, duplicates, unreadable, sections, freeSlots, notARecord, slots;
  } expected[] = {{8, 1, 0, 0, 2, 2, 13}, {2, 1, 1, 2, 2, 2, 10}};
  for (size_t i = 0; i < 2; ++i) {
    const json& st = j["stores"][i];
    SCOPED_TRACE(st.at("store").get<std::string>());
    EXPECT_EQ(st.at("kept"), expected[i].kept);
    EXPECT_EQ(st.at("duplicates"), expected[i].duplicates);
    EXPECT_EQ(st.at("unreadable"), expected[i].unreadable);
    EXPECT_EQ(st.at("sections"), expected[i].sections);
    EXPECT_EQ(st.at("freeSlots"), expected[i].freeSlots);
    EXPECT_EQ(st.at("notARecord"), expected[i].notARecord);
    EXPECT_EQ(st.at("slots"), expected[i].slots);
    EXPECT_EQ(st.at("kept").get<int>() + st.at("duplicates").get<int>() +
                  st.at("unreadable").get<int>() + st.at("rejected").get<int>() +
                  st.at("sections").get<int>() + st.at("freeSlots").get<int>() +
                  st.at("notARecord").get<int>(),
              st.at("slots").get<int>());
  }
  EXPECT_NE(run.errors.find("not a record                         2  kept as they were\n"),
            std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find("not a record                         2  left out\n"),
            std::string::npos)
      << run.errors;
}

TEST_F(SummaryTest, RejectedRecordsAreCountedWithTheirFixLog) {
  std::vector<Bytes> customers = Customers(6);
  customers.push_back(Customer("C0005 ", "ABCDEFGHIJ", "", "Smith"));  // number not full
  customers.push_back(customers[2]);
  WriteFileBytes("CUSTDB._DA", DataFile(DataHeader{}, customers));
  ChainedFile activities;
  activities.PutRecord(Activity("C00001960101AAAA", "known", Note(20)), {1});
  activities.PutRecord(Activity("C00099960101BBBB", "no such customer", Note(20)), {2});
  WriteFileBytes("ACTDB._DA", activities.Build());
  const RunResult run = RunProgram(kDriverPath, {"--data-fix", "--summary", "s.json"}, dir(), "y\n");
  EXPECT_EQ(run.exitCode, 0);
  const json j = ReadJson("s.json");
  EXPECT_EQ(j.at("dataFix"), true);
  ASSERT_EQ(j.at("stores").size(), 2u);
  ExpectStore(j["stores"][0], "CUSTDB", "rebuilt", 6, 1, 0, 1, "CUSTDB._MS");
  ExpectStore(j["stores"][1], "ACTDB", "rebuilt", 1, 0, 0, 1, nullptr);
  EXPECT_NE(run.errors.find("rejected into custlog._fx            1\n"), std::string::npos)
      << run.errors;
  EXPECT_EQ(ReadFileBytes("custlog._fx").size(), 297u);
}

TEST_F(SummaryTest, AFailedRebuildIsToldInWordsWithWhereItsDataIs) {
  const Bytes customers = DataFile(DataHeader{}, Customers(30));
  WriteFileBytes("CUSTDB._DA", customers);
  WriteFileBytes("ACTDB._DA", Activities(12, 30));
  // Write 14 is the copy phase's (its 30 records go in one run); from then on
  // the disk is full.
  const RunResult run = RunProgram(
      kDriverPath, {"--write-fault", "14", "short", "persistent", "--summary", "s.json"}, dir(),
      "y\n");
  EXPECT_EQ(run.exitCode, 49);
  // The message that the data is safe is only true if this file equals the original data file byte
  // for byte.
  EXPECT_EQ(ReadFileBytes("CUSTDB._SA"), customers);
  const std::string safe =
      "           The store's data is safe in CUSTDB._SA; running rekey again resumes\n"
      "           the rebuild from it.\n";
  EXPECT_NE(run.errors.find("  CUSTDB   FAILED with error 10075: disk full"), std::string::npos)
      << run.errors;
  // Searched as one string, so that the advice and the place of the data must follow each other
  // directly.
  EXPECT_NE(run.errors.find("           What to do: free some disk space.\n" + safe),
            std::string::npos)
      << run.errors;
  // The activity rebuild needs the customer database, so the failure of CUSTDB stops ACTDB as
  // well; it is told as STOPPED with an error of its own, 10010, and not as a second disk-full
  // failure.
  EXPECT_NE(run.errors.find("  ACTDB    STOPPED: the customer database could not be opened for "
                            "the activity\n           rebuild, error 10010: "),
            std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find("rekey ended with exit code 49."), std::string::npos);

  const json j = ReadJson("s.json");
  EXPECT_EQ(j.at("exitCode"), 49);
  ASSERT_EQ(j.at("stores").size(), 2u);
  EXPECT_EQ(j["stores"][0].at("outcome"), "failed");
  EXPECT_EQ(j["stores"][0].at("error"), 10075);
  EXPECT_EQ(j["stores"][0].at("dataSafeIn"), "CUSTDB._SA");
  EXPECT_EQ(j["stores"][1].at("outcome"), "stopped");
  EXPECT_EQ(j["stores"][1].at("error"), 10010);
  // The run's failure is the first cause, CUSTDB's 10075, and not the 10010 that followed from it.
  const json& failure = j.at("failure");
  EXPECT_EQ(failure.at("store"), "CUSTDB");
  EXPECT_EQ(failure.at("error"), 10075);
  EXPECT_NE(failure.at("meaning").get<std::string>().find("disk full"), std::string::npos);
  EXPECT_EQ(failure.at("dataSafeIn"), "CUSTDB._SA");
}

// Answering no leaves standard error empty, but the JSON file is still written, with no stores in
// it.
TEST_F(SummaryTest, NoSummaryWithoutARebuildButTheFileTellsWhatHappened) {
  WriteFileBytes("CUSTDB._DA", DataFile(DataHeader{}, Customers(2)));
  WriteFileBytes("ACTDB._DA", ChainedFile().Build());
  const RunResult run = RunProgram(kRekeyPath, {"--summary=s.json"}, dir(), "n\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, DialogueHead() + "\nREKEY.EXE aborted...\n");
  EXPECT_EQ(run.errors, "");
  const json j = ReadJson("s.json");
  EXPECT_EQ(j.at("rebuildStarted"), false);
  EXPECT_EQ(j.at("exitCode"), 0);
  EXPECT_TRUE(j.at("stores").empty());
  // The exact listing also shows that declining left no index, report or fix log behind.
  EXPECT_EQ(DirectoryNames(),
            (std::vector<std::string>{"ACTDB._DA", "CUSTDB._DA", "s.json"}));
}

}  // namespace
}  // namespace rekey_test
