// Upper case by the DOS table for the United States and code page 437:
// every one of the 256 bytes against the table written out by hand.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/fresh_state_test.h"

namespace platform {
namespace {

using UpCaseTest = test_support::FreshStateTest;

TEST_F(UpCaseTest, EveryByteFollowsTheCodePage437Table) {
  const std::map<int, int> changed = {
      {0x81, 0x9A}, {0x82, 'E'}, {0x83, 'A'}, {0x84, 0x8E}, {0x85, 'A'},
      {0x86, 0x8F}, {0x87, 0x80}, {0x88, 'E'}, {0x89, 'E'}, {0x8A, 'E'},
      {0x8B, 'I'},  {0x8C, 'I'}, {0x8D, 'I'}, {0x91, 0x92}, {0x93, 'O'},
      {0x94, 0x99}, {0x95, 'O'}, {0x96, 'U'}, {0x97, 'U'}, {0x98, 'Y'},
      {0xA0, 'A'},  {0xA1, 'I'}, {0xA2, 'O'}, {0xA3, 'U'}, {0xA4, 0xA5},
  };
  for (int c = 0; c < 256; ++c) {
    int expected = c;
    if (c >= 'a' && c <= 'z') expected = c - 32;
    if (auto it = changed.find(c); it != changed.end()) expected = it->second;
    EXPECT_EQ(UpCase(static_cast<uint8_t>(c)), expected) << "byte " << c;
  }
}

TEST_F(UpCaseTest, StringsConvertByteByByte) {
  EXPECT_EQ(UpCaseString("M\x81ller, Fran\x87ois z{}"), "M\x9ALLER, FRAN\x80OIS Z{}");
  EXPECT_EQ(UpCaseString(""), "");
  EXPECT_EQ(UpCaseString(std::string("a\0b", 3)), std::string("A\0B", 3));
}

}  // namespace
}  // namespace platform
