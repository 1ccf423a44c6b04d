// The library's entry points as other programs, the benchmark and fuzz
// targets call them: CheckDatabases on a directory, in this process, with
// no state kept between calls; and damage at random places of a sound
// store, which must always end in a verdict (the sanitizer build catches a
// read outside a buffer, the test's time limit a walk without end).
#include <gtest/gtest.h>

#include <random>

#include "dbcheck/check.h"
#include "tests/dbcheck/dbcheck_fixture.h"

namespace dbcheck_test {
namespace {

using CheckApiTest = DbcheckTest;

TEST_F(CheckApiTest, CheckDatabasesAnswersVerdictsAndCounts) {
  MakeRebuiltStores(80, 30);
  const dbcheck::CheckResult result = dbcheck::CheckDatabases(dir());
  EXPECT_EQ(result.ExitCode(), dbcheck::kExitSound);
  ASSERT_EQ(result.stores.size(), 2u);
  EXPECT_EQ(result.stores[0].name, "CUSTDB");
  EXPECT_EQ(result.stores[0].verdict, dbcheck::Verdict::kSound);
  EXPECT_EQ(result.stores[0].records, 80);
  EXPECT_EQ(result.stores[1].name, "ACTDB");
  EXPECT_EQ(result.stores[1].records, 30);
  EXPECT_EQ(result.stores[1].keys, 2);

  Bytes data = test_support::ReadFileBytes(Path("ACTDB._DA"));
  data[kNotClosedAt] = 1;
  test_support::WriteFileBytes(Path("ACTDB._DA"), data);
  const dbcheck::CheckResult damaged = dbcheck::CheckDatabases(dir());
  EXPECT_EQ(damaged.ExitCode(), dbcheck::kExitDamaged);
  ASSERT_EQ(damaged.stores[1].problems.size(), 1u);
  EXPECT_EQ(damaged.stores[1].problems[0].kind, dbcheck::ProblemKind::kNotClosed);
  // A second call starts afresh.
  EXPECT_EQ(dbcheck::CheckDatabases(dir()).stores[1].ProblemCount(), 1);
}

// Bytes of every file set to values that matter most to the readers:
// 0, 1, 0xFF and random ones, a few places at a time.
TEST_F(CheckApiTest, RandomDamageAlwaysEndsInAVerdict) {
  MakeRebuiltStores(150, 60);
  const std::vector<std::string> names = {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"};
  std::vector<Bytes> sound;
  for (const std::string& n : names) sound.push_back(test_support::ReadFileBytes(Path(n)));
  std::mt19937 random(20261220);
  int damaged = 0;
  for (int round = 0; round < 300; ++round) {
    const size_t f = random() % names.size();
    Bytes bytes = sound[f];
    const int places = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < places; ++i) {
      // Mostly header and page fields near the start of slots and pages.
      const size_t at = random() % 2 ? random() % std::min<size_t>(bytes.size(), 64)
                                     : random() % bytes.size();
      const uint8_t values[] = {0, 1, 0xFF, static_cast<uint8_t>(random())};
      bytes[at] = values[random() % 4];
    }
    if (random() % 8 == 0) bytes.resize(random() % bytes.size());
    test_support::WriteFileBytes(Path(names[f]), bytes);
    const dbcheck::CheckResult result = dbcheck::CheckDatabases(dir());
    damaged += result.ExitCode() != dbcheck::kExitSound ? 1 : 0;
    for (const auto& s : result.stores) {
      EXPECT_LE(s.problems.size(), static_cast<size_t>(dbcheck::kMaxListed * dbcheck::kProblemKinds));
    }
    test_support::WriteFileBytes(Path(names[f]), sound[f]);
  }
  EXPECT_GT(damaged, 100);
  EXPECT_EQ(dbcheck::CheckDatabases(dir()).ExitCode(), dbcheck::kExitSound);
}

}  // namespace
}  // namespace dbcheck_test
