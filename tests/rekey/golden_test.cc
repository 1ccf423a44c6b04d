// Byte identity of the rebuild: every case of golden/golden_cases.h is
// rebuilt in each pool, and every file it leaves must be byte for byte the
// file of the expected archive, with the same exit code and no file more or
// less (the page numbering, the tree shapes and the bytes after each page's
// last item are format).
#include <gtest/gtest.h>

#include "tests/rekey/golden/golden_cases.h"
#include "tests/rekey/rekey_fixture.h"
#include "tests/support/fresh_state_test.h"

namespace rekey_golden {
namespace {

const Archive& Expected() {
  static const Archive archive = [] {
    Archive a;
    std::string error;
    if (!ReadArchive(ArchivePath(), &a, &error)) ADD_FAILURE() << error;
    return a;
  }();
  return archive;
}

Files ExpectedFiles(const std::string& prefix) {
  Files files;
  for (const auto& [key, bytes] : Expected().files) {
    if (key.compare(0, prefix.size(), prefix) == 0) files[key.substr(prefix.size())] = bytes;
  }
  return files;
}

std::vector<std::string> Names(const Files& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

void ExpectSameFiles(const Files& expected, const Files& actual) {
  ASSERT_EQ(Names(actual), Names(expected));
  for (const auto& [name, bytes] : expected) {
    const Bytes& got = actual.at(name);
    if (got == bytes) continue;
    size_t at = 0;
    while (at < got.size() && at < bytes.size() && got[at] == bytes[at]) ++at;
    ADD_FAILURE() << name << ": " << got.size() << " bytes, expected " << bytes.size()
                  << "; first difference at byte " << at;
  }
}

struct Param {
  std::string caseName;
  Pool pool;
};
void PrintTo(const Param& p, std::ostream* os) { *os << p.caseName << " " << PoolName(p.pool); }

class GoldenTest : public test_support::FreshStateTestWithParam<Param> {};

TEST_P(GoldenTest, RebuildLeavesTheExpectedBytes) {
  const Case* c = FindCase(GetParam().caseName);
  ASSERT_NE(c, nullptr);
  const Pool pool = GetParam().pool;
  const Files input = c->make ? c->make() : ExpectedFiles(c->name + "/input/");
  ASSERT_FALSE(input.empty());
  const std::string key = OutputKey(c->name, pool);
  ASSERT_EQ(Expected().exitCodes.count(key), 1u) << key;
  const Files expected = ExpectedFiles(key + "/");

  const Outcome outcome = Rebuild(input, c->dataFix, pool);
  EXPECT_EQ(outcome.exitCode, Expected().exitCodes.at(key));
  ExpectSameFiles(expected, outcome.files);
  // The built program, where this build's data-fix mode is the case's.
  if (pool == Pool::kEms && c->dataFix == rekey_test::BuiltWithDataFixMode()) {
    SCOPED_TRACE("the built rekey");
    const Outcome program = Rebuild(input, c->dataFix, pool, true);
    EXPECT_EQ(program.exitCode, Expected().exitCodes.at(key));
    ExpectSameFiles(expected, program.files);
  }
}

std::vector<Param> AllParams() {
  std::vector<Param> params;
  for (const Case& c : Cases()) {
    for (const Pool pool : kPools) params.push_back({c.name, pool});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenTest, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           return info.param.caseName + "_" + PoolName(info.param.pool);
                         });

}  // namespace
}  // namespace rekey_golden
