// The progress line's text: store, phase, done of total, percent, rate and
// time left, each part only when it is known.
#include "rekey/progress_display.h"

#include <gtest/gtest.h>

#include "tests/support/fresh_state_test.h"

namespace rekey {
namespace {

using ProgressTextTest = test_support::FreshStateTest;

TEST_F(ProgressTextTest, EachPhaseWithWhatIsKnown) {
  RebuildProgress copy;
  copy.store = "CUSTDB";
  copy.phase = RebuildPhase::kCopy;
  copy.done = 450;
  copy.total = 1000;
  RebuildProgress keys = copy;
  keys.phase = RebuildPhase::kKeys;
  keys.key = 2;
  keys.keyCount = 4;
  keys.done = 25000;
  keys.total = 100000;
  RebuildProgress empty = copy;
  empty.store = "ACTDB";
  empty.done = 0;
  empty.total = 0;
  struct Case {
    const RebuildProgress& p;
    double rate;
    double left;
    const char* text;
  };
  const Case cases[] = {
      {copy, 0, -1, "CUSTDB copying: 450 of 1000 (45%)"},
      {copy, 1234.4, 0.4, "CUSTDB copying: 450 of 1000 (45%), 1234/s, 0:00 left"},
      {keys, 5000, 75.0, "CUSTDB keys 2 of 4: 25000 of 100000 (25%), 5000/s, 1:15 left"},
      {keys, 10, 3725, "CUSTDB keys 2 of 4: 25000 of 100000 (25%), 10/s, 1:02:05 left"},
      {empty, 0, -1, "ACTDB copying: 0 of 0 (100%)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressText(c.p, c.rate, c.left), c.text);
  // The short form, for a row that the progress marks have mostly filled.
  EXPECT_EQ(ProgressText(keys, 5000, 75.0, true), "CUSTDB keys 2/4 25%, 5000/s, 1:15 left");
  EXPECT_EQ(ProgressText(copy, 0, -1, true), "CUSTDB copying 45%");
}

}  // namespace
}  // namespace rekey
