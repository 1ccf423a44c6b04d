// The export's own reader refuses damage at the place it meets it, also
// where the check before it would have found it first: the walk of key 1
// and the records it leads to, each damage written into a rebuilt store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "dbexport/store_reader.h"
#include "tests/dbexport/export_fixture.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/le_bytes.h"
#include "tests/support/temp_dir.h"

namespace dbexport_test {
namespace {

// The first continuation section of the activity data file.
size_t FirstContinuation(const test_support::Bytes& act) {
  // Slot n begins at byte n * 512. Starting at 1 leaves 0 free to mean that nothing was found, and
  // the bound skips a last slot that is not complete.
  for (size_t slot = 1; (slot + 1) * 512 <= act.size(); ++slot) {
    // The first byte of a slot tells its kind; 1 marks a continuation section.
    if (act[slot * 512] == 1) return slot;
  }
  // The damage cases use the answer unchecked, so the fixture's activity file has to hold at least
  // one record long enough to need a continuation.
  return 0;
}

// Walks key 1 and reads every record it leads to; answers the first
// problem, "" when there is none.
std::string WalkAndRead(const std::string& dir, const char* store, bool chained) {
  dbexport::StoreReader reader;
  std::string error;
  // The prefix shows in a failing case that the store was refused on opening, before any walk
  // began.
  if (!reader.Open(dir, store, chained, &error)) return "open: " + error;
  // The walk and the record reads report into the same problem string, so one answer covers both.
  // The chain buffer lives outside the callback and is reused from record to record.
  std::string problem, chain;
  reader.WalkKey1(
      [&](engine::RecRef r) {
        // ReadRecord needs somewhere to put its results, but the content is not looked at here;
        // what counts is whether the read succeeds.
        const uint8_t* data;
        uint32_t length;
        return reader.ReadRecord(r, false, &data, &length, &chain, &problem);
      },
      &problem);
  return problem;
}

using StoreReaderTest = test_support::FreshStateTest;

TEST_F(StoreReaderTest, TheWalkRefusesEachDamageAtItsPlace) {
  struct Case {
    const char* what;
    const char* file;
    bool chained;
    // Changes the file's bytes in memory. It gets the whole file because the activity cases must
    // first search for their section.
    std::function<void(test_support::Bytes&)> damage;
    // Empty means that no problem may be reported; otherwise these words must occur in the
    // problem.
    const char* expected;
  };
  // Index page 1 begins at byte 5852 = 936 + 1184 + 1184 + 2548, one page for each of the four
  // customer keys. Key 1 comes first in it: a 16-bit item count at +0, a 32-bit page link at +2,
  // then 15-byte items from +6. Within an item the child link is at +4, the six key characters at
  // +8 and the zero byte at +14. 6 + 62 * 15 = 936, so 62 items fill the page.
  const Case cases[] = {
      {"a sound store", "CUSTDB._IX", false, [](test_support::Bytes&) {}, ""},
      {"a root page out of range", "CUSTDB._IX", false,
       [](test_support::Bytes& b) { test_support::Put32(b, 16, 7); },
       "key 1: the root page is out of range"},
      {"an item count above 62", "CUSTDB._IX", false,
       [](test_support::Bytes& b) { test_support::Put16(b, 5852 + 0, 63); },
       "key 1, page 1: holds 63 items"},
      {"a key without its zero byte", "CUSTDB._IX", false,
       [](test_support::Bytes& b) { b[5852 + 6 + 8 + 6] = 'x'; },
       "key 1, page 1: a key without its zero byte"},
      {"keys out of order", "CUSTDB._IX", false,
       [](test_support::Bytes& b) { b[5852 + 6 + 15 + 8] = '9'; },
       "key 1, page 1: keys out of order"},
      {"a page with and without children", "CUSTDB._IX", false,
       [](test_support::Bytes& b) { test_support::Put32(b, 5852 + 6 + 4, 1); },
       "key 1, page 1: a page with and without children"},
      {"a child linking back to its page", "CUSTDB._IX", false,
       [](test_support::Bytes& b) {
         // The page's own link and the child links of all four items have to be set together. With
         // some left at zero the page would be refused as one with and without children before the
         // walk could follow a link back.
         test_support::Put32(b, 5852 + 2, 1);
         for (int i = 0; i < 4; ++i) test_support::Put32(b, 5852 + 6 + i * 15 + 4, 1);
       },
       "key 1, page 1: reached twice in the tree"},
      {"the entry count", "CUSTDB._IX", false,
       [](test_support::Bytes& b) { test_support::Put32(b, 22, 5); },
       "key 1: the tree holds 4 entries, its header says 5"},
      {"an entry at a freed record", "CUSTDB._DA", false,
       [](test_support::Bytes& b) { test_support::Put32(b, 297 * 3, -1); },
       "record 3: not a live record (a free or continuation slot)"},
      {"a continuation without its marker", "ACTDB._DA", true,
       [](test_support::Bytes& b) { b[FirstContinuation(b) * 512] = 7; },
       "is no continuation section"},
      {"a section count beyond its section", "ACTDB._DA", true,
       [](test_support::Bytes& b) { test_support::Put16(b, FirstContinuation(b) * 512 + 506, 506); },
       "passes its section"},
      {"a chain that loops", "ACTDB._DA", true,
       [](test_support::Bytes& b) {
         // Writes the section's own number into its link, so following the chain arrives at the
         // same section again. A section ends with a 16-bit count at byte 506 and this 32-bit link
         // at 508.
         const size_t c = FirstContinuation(b);
         test_support::Put32(b, c * 512 + 508, static_cast<int64_t>(c));
       },
       "is reached from two chains or loops"},
      {"a link past the end", "ACTDB._DA", true,
       [](test_support::Bytes& b) {
         // Far beyond the last slot of the small fixture file; the message must repeat the number.
         test_support::Put32(b, FirstContinuation(b) * 512 + 508, 100000);
       },
       "a section link out of range (100000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir temp;
    ASSERT_TRUE(temp.Make("/tmp/dbexport_reader_XXXXXX"));
    // A new database for each case, so one damage cannot hide or cause another.
    MakeFixtureDatabase(temp.path());
    const std::string file = temp.path() + "/" + c.file;
    test_support::Bytes b = test_support::ReadFileBytes(file);
    c.damage(b);
    test_support::WriteFileBytes(file, b);
    const std::string problem =
        WalkAndRead(temp.path(), c.chained ? "ACTDB" : "CUSTDB", c.chained);
    if (*c.expected == 0) {
      EXPECT_EQ(problem, "");
    } else {
      // A search and not a comparison, since the message may name the place before the expected
      // words.
      EXPECT_NE(problem.find(c.expected), std::string::npos) << problem;
    }
  }
}

}  // namespace
}  // namespace dbexport_test
