// The sample database generator, through the built sampledb: the data files
// in the data-file format (headers read byte by byte), the same bytes on
// every run, the damage it promises, and a rebuild by the built rekey.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/le_bytes.h"
#include "tests/support/program_paths.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::Bytes;
using test_support::Get32;
using test_support::ReadFileBytes;
using test_support::RunProgram;

using test_support::kRekeyPath;
using test_support::kSampledbPath;

size_t Count(const Bytes& bytes, const std::string& text) {
  size_t n = 0;
  for (auto it = bytes.begin();
       (it = std::search(it, bytes.end(), text.begin(), text.end())) != bytes.end(); ++it) {
    ++n;
  }
  return n;
}

class SampleDbTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.Make("/tmp/sampledb_test_XXXXXX")); }
  std::string Dir(const std::string& name) const { return temp_.path() + "/" + name; }
  test_support::TempDir temp_;
};

TEST_F(SampleDbTest, DataFilesInTheFormatTheSameOnEveryRun) {
  for (const char* name : {"a", "b"}) {
    const auto run = RunProgram(kSampledbPath, {Dir(name), "3000"}, temp_.path(), "");
    ASSERT_EQ(run.exitCode, 0) << run.output;
  }
  for (const char* file : {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"}) {
    EXPECT_EQ(ReadFileBytes(Dir("a/") + file), ReadFileBytes(Dir("b/") + file)) << file;
  }
  // Data headers: FreeHead, FreeCount, UsedCount, slot size, key count,
  // NotClosed; slot n at n * slot size.
  const Bytes customers = ReadFileBytes(Dir("a/CUSTDB._DA"));
  ASSERT_EQ(customers.size(), 3001u * 297);
  EXPECT_EQ(Get32(customers, 8), 3000);
  EXPECT_EQ(Get32(customers, 12), 297);
  EXPECT_EQ(Get32(customers, 16), 4);
  EXPECT_EQ(customers[20], 1);
  // The free chain: FreeCount slots from FreeHead, each linking to the next.
  int32_t link = Get32(customers, 0);
  int32_t freed = 0;
  for (; link != -1 && freed <= 3000; ++freed) {
    ASSERT_GE(link, 1);
    ASSERT_LE(link, 3000);
    link = Get32(customers, static_cast<size_t>(link) * 297);
  }
  EXPECT_EQ(freed, Get32(customers, 4));
  EXPECT_GT(freed, 0);
  const Bytes activities = ReadFileBytes(Dir("a/ACTDB._DA"));
  ASSERT_EQ(activities.size() % 512, 0u);
  EXPECT_EQ(static_cast<size_t>(Get32(activities, 8)), activities.size() / 512 - 1);
  EXPECT_EQ(Get32(activities, 12), 512);
  EXPECT_EQ(Get32(activities, 16), 2);
  EXPECT_EQ(activities[20], 1);
  // 1500 activities of 1 to 20 sections.
  EXPECT_GT(activities.size() / 512, 1500u * 2);
  EXPECT_LT(activities.size() / 512, 1500u * 5);
}

TEST_F(SampleDbTest, RekeyRepairsTheDamage) {
  const auto made = RunProgram(kSampledbPath, {Dir("db"), "20000"}, temp_.path(), "");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const auto run = RunProgram(kRekeyPath, {}, Dir("db"), "Y\n");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const Bytes customerReport = ReadFileBytes(Dir("db/CUSTDB._MS"));
  const Bytes activityReport = ReadFileBytes(Dir("db/ACTDB._MS"));
  // About one customer in a hundred and one activity in two hundred is a
  // duplicate; one activity in a thousand cannot be read.
  EXPECT_GT(Count(customerReport, "with Number 1 duplicate!"), 100u);
  EXPECT_GT(Count(activityReport, "with Number 1 duplicate!"), 10u);
  EXPECT_GT(Count(activityReport, "Data not readable"), 2u);
  // The rebuilt stores are closed; the removed duplicates are on the free
  // chain of the new customer data file.
  const Bytes customers = ReadFileBytes(Dir("db/CUSTDB._DA"));
  ASSERT_GT(customers.size(), 21u);
  EXPECT_EQ(customers[20], 0);
  EXPECT_EQ(static_cast<size_t>(Get32(customers, 4)),
            Count(customerReport, "with Number 1 duplicate!"));
}

TEST_F(SampleDbTest, ExistingDatabaseAndBadArgumentsAreRefused) {
  ASSERT_EQ(RunProgram(kSampledbPath, {Dir("db"), "10"}, temp_.path(), "").exitCode, 0);
  const Bytes before = ReadFileBytes(Dir("db/CUSTDB._DA"));
  EXPECT_EQ(RunProgram(kSampledbPath, {Dir("db"), "10"}, temp_.path(), "").exitCode, 1);
  EXPECT_EQ(ReadFileBytes(Dir("db/CUSTDB._DA")), before);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {Dir("x"), "ten"}, {Dir("x"), "0"},
                                             {Dir("x"), "1", "2"}, {"--bogus"}}) {
    const int code = RunProgram(kSampledbPath, args, temp_.path(), "").exitCode;
    EXPECT_EQ(code, 2);
  }
  EXPECT_EQ(RunProgram(kSampledbPath, {"--help"}, temp_.path(), "").exitCode, 0);
  EXPECT_EQ(RunProgram(kSampledbPath, {"--version"}, temp_.path(), "").exitCode, 0);
}

}  // namespace
