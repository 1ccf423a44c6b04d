// Resume safety: rekey ended as by a power loss right after its Nth file
// write, at many points of a rebuild of both databases, and the files it
// leaves. The next run must end with the live records and keys of an
// uninterrupted run (the same bytes when the interruption came in a copy
// phase), with every record left out dumped in the report, and a data file
// marked as properly closed must never be a partly built store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "engine/status.h"
#include "tests/rekey/rekey_fixture.h"

namespace rekey_test {
namespace {

using ResumeTest = RekeyTest;

constexpr const char* kStores[] = {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"};

// 120 customers: number 7 four times, one freed slot; the data file says
// not closed, as the application left it. Every record passes the data-fix
// checks, so that a build with DataFixMode on rebuilds the same stores.
Bytes OldCustomers(std::vector<Bytes>* duplicates) {
  std::vector<Bytes> slots;
  for (int i = 0; i < 120; ++i) {
    const int number = i % 37 == 7 ? 7 : i;
    char n[16];
    snprintf(n, sizeof n, "%06d", number);
    slots.push_back(Customer(n, "K" + std::to_string(i % 9) + "-SECOND-", "K3",
                             "name " + std::to_string(i % 17), static_cast<uint8_t>(i)));
    if (number == 7 && i != 7) duplicates->push_back(slots.back());
  }
  slots[50] = Freed(slots[50], -1);
  DataHeader h;
  h.notClosed = 1;
  return DataFile(h, slots);
}

// 70 activities of mixed lengths, one key repeated, one unreadable chain;
// valid dates, customers among the first 40.
Bytes OldActivities(std::vector<Bytes>* duplicates, Bytes* unreadable) {
  ChainedFile old;
  int32_t slot = 1;
  for (int i = 0; i < 70; ++i) {
    const int j = i == 55 ? 12 : i;
    char key[32];
    snprintf(key, sizeof key, "%06d9601%02dA%03d", j % 40, 1 + j % 28, j);
    const Bytes r = Activity(key, "call " + std::to_string(i), Note((i * 389) % 2600,
                                                                     static_cast<uint8_t>(i)));
    if (i == 55) duplicates->push_back(r);
    std::vector<int32_t> at = old.NextSlots(r.size(), &slot);
    // Every fifth record has its sections in reverse order.
    if (i % 5 == 0) std::reverse(at.begin() + 1, at.end());
    old.PutRecord(r, at);
    if (i == 30) {
      const Bytes loop = Activity("000001960101LOOP", "loop", Note(414));
      old.PutHead(slot, loop, 506, slot);
      Bytes image(512, 0);
      std::copy_n(loop.begin(), 506, image.begin());
      Put16(image, 506, 506);
      Put32(image, 508, slot);
      *unreadable = image;
      ++slot;
    }
    if (i % 9 == 4) old.PutFree(slot++, -1);
  }
  DataHeader h = ChainedFile::DefaultHeader();
  h.notClosed = 1;
  return old.Build(h);
}

struct Expected {
  StoreContents customers;
  std::vector<Bytes> customerRecords;  // the live records, in key 1 order
  ChainedStoreContents activities;
  std::vector<Bytes> customerEntries, activityEntries;
};

std::vector<Bytes> LiveCustomerRecords(const StoreContents& c) {
  const Bytes data = ReadFileBytes("CUSTDB._DA");
  std::vector<Bytes> records;
  for (const engine::TreeEntry& e : c.keys.at(0)) {
    records.push_back(Slice(data, static_cast<size_t>(e.ref) * 297, 297));
  }
  return records;
}

// A data file marked as properly closed is either an empty store just
// created (the old data still set aside) or the complete store.
void CheckClosedMarks(const Expected& expected) {
  for (const char* store : {"CUSTDB", "ACTDB"}) {
    const std::string data = std::string(store) + "._DA";
    const Bytes bytes = ReadFileBytes(data);
    if (bytes.size() <= 20 || bytes[20] != 0) continue;
    if (FileThere(std::string(store) + "._SA")) {
      EXPECT_EQ(Get32(bytes, 8), 0) << store << " marked closed while partly copied";
      continue;
    }
    // Inspect a copy, so that the open does not change the files.
    std::filesystem::create_directory("look");
    for (const char* ext : {"._DA", "._IX"}) {
      std::filesystem::copy_file(std::string(store) + ext, std::string("look/") + store + ext,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    ASSERT_EQ(chdir("look"), 0);
    if (std::string(store) == "CUSTDB") {
      EXPECT_EQ(ReadStore("CUSTDB", 4).keys, expected.customers.keys)
          << "CUSTDB marked closed while partly keyed";
    } else {
      EXPECT_EQ(ChainedContents("ACTDB", 2), expected.activities)
          << "ACTDB marked closed while partly keyed";
    }
    ASSERT_EQ(chdir(".."), 0);
    std::filesystem::remove_all("look");
  }
}

// Kills the run at points spread over one half of its writes (0 the first
// half, 1 the second), then resumes.
void KillAndResume(const std::string& top, int half) {
  Expected expected;
  std::vector<Bytes> customerDuplicates, activityDuplicates;
  Bytes unreadable;
  const Bytes customers = OldCustomers(&customerDuplicates);
  const Bytes activities = OldActivities(&activityDuplicates, &unreadable);
  for (const Bytes& d : customerDuplicates) {
    expected.customerEntries.push_back(DuplicateEntry("000007", d));
  }
  expected.activityEntries.push_back(
      Concat({Text("Data not readable\r\nDump follows\r\n"), unreadable, Text("\r\n")}));
  expected.activityEntries.push_back(
      DuplicateEntry(std::string(activityDuplicates[0].begin() + 4,
                                 activityDuplicates[0].begin() + 20),
                     activityDuplicates[0]));

  // The uninterrupted run, which also counts the writes.
  std::filesystem::create_directory("ref");
  WriteFileBytes("ref/CUSTDB._DA", customers);
  WriteFileBytes("ref/ACTDB._DA", activities);
  const RunResult ref = RunProgram(kDriverPath, {"--count-writes", "../writes"}, top + "/ref", "y\n");
  ASSERT_EQ(ref.exitCode, 0) << ref.output;
  int64_t writes = 0;
  std::ifstream("writes") >> writes;
  ASSERT_GT(writes, 100);
  ASSERT_EQ(chdir("ref"), 0);
  expected.customers = ReadStore("CUSTDB", 4);
  expected.customerRecords = LiveCustomerRecords(expected.customers);
  expected.activities = ChainedContents("ACTDB", 2);
  ASSERT_EQ(ReadFileBytes("CUSTDB._MS"),
            Concat({expected.customerEntries[0], expected.customerEntries[1],
                    expected.customerEntries[2]}));
  ASSERT_EQ(ReadFileBytes("ACTDB._MS"),
            Concat({expected.activityEntries[0], expected.activityEntries[1]}));
  std::vector<Bytes> referenceBytes;
  for (const char* name : kStores) referenceBytes.push_back(ReadFileBytes(name));
  ASSERT_EQ(chdir(".."), 0);

  // The points: every one of the first writes, then spread over the run,
  // and the last ones.
  std::set<int64_t> points;
  if (half == 0) {
    for (int64_t n = 0; n < 16; ++n) points.insert(n);
    for (int k = 1; k < 18; ++k) points.insert(writes * k / 36);
  } else {
    for (int k = 18; k < 36; ++k) points.insert(writes * k / 36);
    for (int64_t n = writes - 4; n < writes; ++n) points.insert(n);
  }

  for (const int64_t n : points) {
    SCOPED_TRACE("killed after " + std::to_string(n) + " of " + std::to_string(writes) +
                 " writes");
    const std::string run = top + "/run" + std::to_string(n);
    std::filesystem::create_directory(run);
    ASSERT_EQ(chdir(run.c_str()), 0);
    WriteFileBytes("CUSTDB._DA", customers);
    WriteFileBytes("ACTDB._DA", activities);
    const RunResult killed =
        RunProgram(kDriverPath, {"--write-fault", std::to_string(n), "stop"}, run, "y\n");
    ASSERT_EQ(killed.exitCode, 137) << killed.output;
    CheckClosedMarks(expected);
    const bool customerCopying = FileThere("CUSTDB._SA");
    const bool activityCopying = FileThere("ACTDB._SA");

    const RunResult again = RunProgram(kRekeyPath, {}, run, "y\n");
    ASSERT_EQ(again.exitCode, 0) << again.output;
    // 120 customer slots give one mark; 70 activities none.
    EXPECT_EQ(again.output, DialogueHead() + BuiltVerifyLine() +
                                "\n\nProcessing customers.....\n.\n"
                                "Processing customer activities.....\n"
                                "\nCustomers and Activities rebuilt.\n" + BuiltFixSummary());
    const StoreContents c = ReadStore("CUSTDB", 4);
    EXPECT_EQ(c.keys, expected.customers.keys);
    EXPECT_EQ(LiveCustomerRecords(c), expected.customerRecords);
    EXPECT_EQ(ChainedContents("ACTDB", 2), expected.activities);
    for (size_t i = 0; i < 4; ++i) {
      const bool copying = i < 2 ? customerCopying : activityCopying || customerCopying;
      if (copying) {
        EXPECT_EQ(ReadFileBytes(kStores[i]), referenceBytes[i]) << kStores[i];
      }
    }
    EXPECT_EQ(ReportEntriesSeen(ReadFileBytes("CUSTDB._MS"), expected.customerEntries),
              std::vector<bool>(3, true));
    EXPECT_EQ(ReportEntriesSeen(ReadFileBytes("ACTDB._MS"), expected.activityEntries),
              std::vector<bool>(2, true));
    EXPECT_FALSE(FileThere("CUSTDB._SA"));
    EXPECT_FALSE(FileThere("ACTDB._SA"));
    ASSERT_EQ(chdir(top.c_str()), 0);
    std::filesystem::remove_all(run);
  }
}

TEST_F(ResumeTest, KilledInTheFirstHalfTheNextRunEndsAsAnUninterruptedOne) {
  KillAndResume(dir(), 0);
}

TEST_F(ResumeTest, KilledInTheSecondHalfTheNextRunEndsAsAnUninterruptedOne) {
  KillAndResume(dir(), 1);
}

}  // namespace
}  // namespace rekey_test
