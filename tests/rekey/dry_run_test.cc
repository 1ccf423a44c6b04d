// rekey --dry-run: it asks nothing and changes nothing (every file's bytes
// and time as they were, no file more, the directory locked shared), and
// its counts are those of the real run that follows, on every kind of
// damaged input of the rebuild tests (duplicates, freed and garbage slots,
// unreadable chains, headers and index files of garbage, partial last
// slots, an interrupted rebuild's _SA, randomly damaged files, the data-fix
// mode's rejections); exit 0 when nothing would be dropped, 1 when
// something would, 2 when it cannot tell.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/directory_lock.h"
#include "platform/dos_calls.h"
#include "tests/rekey/rebuild_runs.h"
#include "tests/rekey/rekey_fixture.h"
#include "tests/support/directory_snapshot.h"

namespace rekey_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Files = std::map<std::string, Bytes>;

json ReadJson(const std::string& name) {
  std::ifstream in(name);
  return json::parse(in, nullptr, false);
}

class DryRunTest : public RekeyTest {
 protected:
  void SetUp() override {
    RekeyTest::SetUp();
    data_ = dir() + "/data";
  }
  void Put(const Files& files) {
    fs::remove_all(data_);
    fs::create_directory(data_);
    for (const auto& [name, bytes] : files) WriteFileBytes(data_ + "/" + name, bytes);
  }
  test_support::ChildResult Run(std::vector<std::string> args, bool dataFix) {
    args.push_back(dataFix ? "--data-fix" : "--no-data-fix");
    return RunProgram(kDriverPath, args, data_, "");
  }
  // The dry run, proven to change nothing; then the real run; their counts
  // compared store by store. Answers the dry run's report.
  json DryThenReal(bool dataFix) {
    test_support::SetOldModificationTimes(data_);
    const auto before = test_support::Snapshot(data_);
    const auto dry = Run({"--dry-run", "--summary", dir() + "/dry.json"}, dataFix);
    EXPECT_TRUE(test_support::Snapshot(data_) == before) << "the dry run changed the files";
    EXPECT_EQ(dry.output.find("Do you want to continue"), std::string::npos) << dry.output;
    const json d = ReadJson(dir() + "/dry.json");
    EXPECT_FALSE(d.is_discarded()) << dry.output << dry.errors;
    if (d.is_discarded()) return d;
    EXPECT_EQ(d.at("dryRun"), true);
    const auto real = Run({"--yes", "--summary", dir() + "/real.json"}, dataFix);
    EXPECT_EQ(real.exitCode, 0) << real.output << real.errors;
    const json r = ReadJson(dir() + "/real.json");
    EXPECT_FALSE(r.is_discarded());
    if (r.is_discarded()) return d;
    int64_t dropped = 0;
    for (size_t i = 0; i < 2; ++i) {
      const json& ds = d.at("stores").at(i);
      const json& rs = r.at("stores").at(i);
      SCOPED_TRACE(ds.at("store").get<std::string>());
      EXPECT_TRUE(ds.at("cannotTell").is_null()) << ds.at("cannotTell");
      for (const char* count : {"kept", "duplicates", "unreadable", "rejected", "sections",
                                "freeSlots", "notARecord", "slots"}) {
        EXPECT_EQ(ds.at(count), rs.at(count)) << count;
      }
      for (const char* count : {"duplicates", "unreadable", "rejected"}) {
        dropped += ds.at(count).get<int64_t>();
      }
      EXPECT_EQ(ds.at("drops").size(), ds.at("duplicates").get<size_t>() +
                                           ds.at("unreadable").get<size_t>() +
                                           ds.at("rejected").get<size_t>());
    }
    EXPECT_EQ(dry.exitCode, dropped > 0 ? 1 : 0) << dry.output;
    EXPECT_EQ(d.at("exitCode"), dry.exitCode);
    return d;
  }
  std::string data_;
};

// The databases of the resume tests, of the summary tests and of the
// rebuild tests' edge cases.
TEST_F(DryRunTest, CountsEqualTheRealRunsOnTheDamagedInputs) {
  const OldDatabases old = MakeOldDatabases(60, 13, 30);

  std::vector<Bytes> customers = Customers(8);
  customers.push_back(customers[2]);               // a duplicate
  customers.push_back(Freed(Customer("X1"), 11));  // on the free chain
  customers.push_back(Freed(Customer("X2"), -1));
  customers.push_back(Bytes(297, 0xEE));           // garbage
  customers.push_back(Freed(Customer("X3"), -1));  // freed, off the chain
  // Keys end at a zero byte in the index: these two are one key.
  customers.push_back(Customer(std::string_view("Z1\0AAA", 6)));
  customers.push_back(Customer(std::string_view("Z1\0BBB", 6)));
  DataHeader h;
  h.freeHead = 10;
  Bytes slotsOfEveryKind = DataFile(h, customers);
  slotsOfEveryKind.resize(slotsOfEveryKind.size() + 100, 0);  // a partial last slot

  ChainedFile chains;
  chains.PutRecord(Activity("C00001960101AAAA", "one", Note(20)), {1});
  chains.PutRecord(Activity("C00002960101BBBB", "long", Note(1200)), {2, 5, 3});
  chains.PutFree(4, 7);
  chains.PutContinuation(6, Note(505), 505, 0);  // of no record
  chains.PutFree(7, -1);
  chains.PutHead(8, Activity("C00001960101LOOP", "loop", Note(414)), 506, 9);
  chains.PutContinuation(9, Note(505), 505, 9);
  chains.PutHead(10, Activity("C00001960101PAST", "past", Note(414)), 506, 999);
  chains.PutRecord(Activity("C00001960101AAAA", "again", Note(20)), {11});
  chains.PutHead(12, Activity("C00003960101TINY", "tiny", Note(10)), 3, 0);  // no status field
  DataHeader a = ChainedFile::DefaultHeader();
  a.freeHead = 4;
  Bytes chainsOfEveryKind = chains.Build(a);
  chainsOfEveryKind.resize(chainsOfEveryKind.size() + 200, 0x01);  // partial, not a head

  Bytes garbageHeader = DataFile(DataHeader{}, Customers(30));
  for (size_t i = 0; i < 21; ++i) garbageHeader[i] = static_cast<uint8_t>(0x5A + i * 13);

  const struct {
    const char* name;
    Files files;
  } cases[] = {
      {"the resume tests' databases", {{"CUSTDB._DA", old.customers}, {"ACTDB._DA", old.activities}}},
      {"slots of every kind",
       {{"CUSTDB._DA", slotsOfEveryKind}, {"ACTDB._DA", chainsOfEveryKind}}},
      {"a garbage header and garbage index files",
       {{"CUSTDB._DA", garbageHeader},
        {"CUSTDB._IX", Bytes(5000, 0xC3)},
        {"ACTDB._DA", Activities(40, 30)},
        {"ACTDB._IX", Bytes(100, 7)}}},
      {"an interrupted rebuild: _SA beside a half-built _DA",
       {{"CUSTDB._SA", old.customers},
        {"CUSTDB._DA", Bytes(297 * 3, 0)},
        {"ACTDB._SA", old.activities},
        {"ACTDB._DA", Bytes(512 * 2, 0x11)}}},
      {"empty stores", {{"CUSTDB._DA", DataFile(DataHeader{}, {})},
                        {"ACTDB._DA", ChainedFile().Build()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.files);
    DryThenReal(false);
  }
}

// In the data-fix mode the dry run rejects what the converters reject,
// the activities checked against the customers the customer rebuild keeps.
TEST_F(DryRunTest, DataFixModeRejectsWhatTheRealRunRejects) {
  std::vector<Bytes> customers = Customers(6);
  customers.push_back(Customer("C0005 ", "ABCDEFGHIJ", "", "Smith"));  // number not full
  customers.push_back(Customer("C00077", "SECONDKEY2", "K3", "ab"));    // name too short
  customers.push_back(customers[2]);                                    // a duplicate
  ChainedFile activities;
  int32_t slot = 1;
  const Bytes records[] = {
      Activity("C00001960101AAAA", "known", Note(20)),
      Activity("C00099960101BBBB", "no such customer", Note(20)),
      Activity("C00077960101CCCC", "customer rejected", Note(20)),
      Activity("C00002950229DDDD", "no 29 February in 1995", Note(20)),
      Activity("C000039 4 229EEEE", "date written loosely", Note(700)),
      Activity("C00001960101AAAA", "a duplicate", Note(20)),
  };
  for (const Bytes& r : records) activities.PutRecord(r, activities.NextSlots(r.size(), &slot));
  Put({{"CUSTDB._DA", DataFile(DataHeader{}, customers)}, {"ACTDB._DA", activities.Build()}});
  const json d = DryThenReal(true);
  ASSERT_FALSE(d.is_discarded());
  EXPECT_EQ(d["stores"][0].at("rejected"), 2);
  EXPECT_EQ(d["stores"][1].at("rejected"), 3);
  EXPECT_EQ(d["stores"][1].at("duplicates"), 1);
}

// Randomly damaged data files (status fields, counts, links, note lengths
// and any byte), both stores, with the data-fix mode on every other round.
TEST_F(DryRunTest, CountsEqualTheRealRunsOnRandomlyDamagedFiles) {
  constexpr uint32_t kSeed = 20261231;
  std::mt19937 random(kSeed);
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  auto pick = [&random](uint32_t below) {
    return std::uniform_int_distribution<uint32_t>(0, below - 1)(random);
  };
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Bytes> slots = Customers(20);
    for (int i = 0; i < 5; ++i) slots.push_back(slots[pick(20)]);
    Bytes custdb = DataFile(DataHeader{}, slots);
    for (uint32_t d = 1 + pick(4); d > 0; --d) {
      const size_t at = 297 * (1 + pick(25));
      if (pick(2) == 0) {
        Put32(custdb, at, static_cast<int32_t>(pick(30)) - 2);  // a status or a link
      } else {
        custdb[at + pick(297)] = static_cast<uint8_t>(pick(256));
      }
    }
    Put32(custdb, 0, static_cast<int32_t>(pick(30)) - 2);  // FreeHead
    ChainedFile old;
    int32_t slot = 1;
    for (int i = 0; i < 10; ++i) {
      char key[32];
      snprintf(key, sizeof key, "C%05d9601%02dD%03d", pick(22), 1 + pick(30), pick(6));
      const Bytes r = Activity(key, "damaged " + std::to_string(i), Note(pick(2400)));
      old.PutRecord(r, old.NextSlots(r.size(), &slot));
      if (pick(4) == 0) old.PutFree(slot++, pick(3) == 0 ? -1 : static_cast<int32_t>(pick(slot)));
    }
    Bytes actdb = old.Build();
    const uint32_t count = static_cast<uint32_t>(actdb.size() / 512);
    for (uint32_t d = 1 + pick(6); d > 0; --d) {
      const size_t at = 512 * (1 + pick(count - 1));
      switch (pick(5)) {
        case 0: Put32(actdb, at, pick(3) == 0 ? 0 : static_cast<int32_t>(pick(4)) - 1); break;
        case 1: Put16(actdb, at + 506, pick(3) == 0 ? 0xFFFF : pick(600)); break;
        case 2: Put32(actdb, at + 508, static_cast<int64_t>(pick(count + 3))); break;
        case 3: Put16(actdb, at + 90, pick(2) == 0 ? 0xFFFF : pick(12000)); break;
        default: actdb[at + pick(512)] = static_cast<uint8_t>(pick(256));
      }
    }
    Put32(actdb, 0, static_cast<int32_t>(pick(count + 2)) - 1);  // FreeHead
    Put({{"CUSTDB._DA", custdb}, {"ACTDB._DA", actdb}});
    DryThenReal(round % 2 == 1);
  }
}

// When the rebuild would fail, or there is nothing to rebuild from, the dry
// run cannot tell: exit 2, and still nothing is touched or made.
TEST_F(DryRunTest, ItCannotTellWhenTheRebuildWouldFail) {
  ChainedFile chains;
  chains.PutRecord(Activity("C00001960101AAAA", "one", Note(20)), {1});
  Bytes cutShort = chains.Build();
  cutShort.resize(cutShort.size() + 100, 0);  // a last slot cut short, starting with zeros
  const struct {
    const char* name;
    Files files;
    const char* says;
    int realExit;  // the real run: refused (2) or failed (49)
  } cases[] = {
      {"no database at all", {}, "CUSTDB._DA", 2},
      {"a customer file shorter than its header slot",
       {{"CUSTDB._DA", Bytes(100, 0)}, {"ACTDB._DA", ChainedFile().Build()}}, "CUSTDB._DA", 2},
      {"an unreadable activity in a slot cut short",
       {{"CUSTDB._DA", DataFile(DataHeader{}, Customers(3))}, {"ACTDB._DA", cutShort}},
       "cut short", 49},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.files);
    test_support::SetOldModificationTimes(data_);
    const auto before = test_support::Snapshot(data_);
    const auto dry = Run({"--dry-run"}, false);
    EXPECT_EQ(dry.exitCode, 2) << dry.output << dry.errors;
    EXPECT_NE((dry.output + dry.errors).find(c.says), std::string::npos) << dry.output << dry.errors;
    EXPECT_TRUE(test_support::Snapshot(data_) == before) << "the dry run changed the files";
    EXPECT_EQ(Run({"--yes"}, false).exitCode, c.realExit);
  }
  // With --force the files refused are looked at all the same: the dry run
  // then tells what the forced rebuild would meet.
  Put({{"CUSTDB._DA", Bytes(100, 0)}, {"ACTDB._DA", ChainedFile().Build()}});
  const auto forced = Run({"--dry-run", "--force"}, false);
  EXPECT_EQ(forced.exitCode, 2);
  EXPECT_NE(forced.output.find("cannot tell: CUSTDB._DA is shorter than its header slot"),
            std::string::npos)
      << forced.output;
}

// The lock is taken shared: the dry run goes on beside another reader and
// is refused beside a program that changes the files.
TEST_F(DryRunTest, TheDirectoryIsLockedShared) {
  Put({{"CUSTDB._DA", DataFile(DataHeader{}, Customers(3))},
       {"ACTDB._DA", ChainedFile().Build()}});
  {
    platform::DirectoryLock reader;
    ASSERT_EQ(reader.Acquire(data_, platform::DirectoryLock::Mode::kShared), platform::kDosOk);
    const auto run = RunProgram(kRekeyPath, {"-n"}, data_, "");
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("A rebuild would drop no record"), std::string::npos) << run.output;
  }
  platform::DirectoryLock writer;
  ASSERT_EQ(writer.Acquire(data_, platform::DirectoryLock::Mode::kExclusive), platform::kDosOk);
  const auto run = RunProgram(kRekeyPath, {"--dry-run"}, data_, "");
  EXPECT_EQ(run.exitCode, 252);
  EXPECT_EQ(run.output, "");
}

}  // namespace
}  // namespace rekey_test
