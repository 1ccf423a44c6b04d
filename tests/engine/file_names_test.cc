// The name helpers: MakeDosFile, StripBlanks, SplitNames, FindExtension
// and ForceExtension.
#include "engine/dos_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fresh_state_test.h"

namespace engine {
namespace {

using FileNamesTest = test_support::FreshStateTest;

// A handle of -1 stands for a file not yet opened. Longer names are cut without an error, and the
// name field has a 65th byte for the closing zero.
TEST_F(FileNamesTest, MakeDosFileKeeps64Characters) {
  const DosFile a = MakeDosFile("CUSTDB._DA");
  EXPECT_EQ(a.handle, -1);
  EXPECT_STREQ(a.name, "CUSTDB._DA");
  const std::string longName(70, 'N');
  const DosFile b = MakeDosFile(longName);
  EXPECT_EQ(std::string(b.name), std::string(64, 'N'));
  EXPECT_EQ(b.name[64], '\0');
  EXPECT_STREQ(MakeDosFile("").name, "");
}

TEST_F(FileNamesTest, StripBlanksRemovesEverySpace) {
  EXPECT_EQ(StripBlanks("  C U S T DB  "), "CUSTDB");
  EXPECT_EQ(StripBlanks("\tA"), "\tA");  // only spaces are blanks
  EXPECT_EQ(StripBlanks("   "), "");
}

TEST_F(FileNamesTest, SplitNamesAtTheFirstSemicolon) {
  struct Case {
    std::string spec;
    std::string first;
    std::string rest;
  };
  // Without a semicolon both results get the whole name, but "A;" gives an empty second one. Later
  // semicolons stay in the rest, and spaces inside the names go too.
  const Case cases[] = {
      {"  DATA\\CUST DB ; IDX\\ CUSTDB  ", "DATA\\CUSTDB", "IDX\\CUSTDB"},
      {" CUST DB ", "CUSTDB", "CUSTDB"},
      {"A;B;C", "A", "B;C"},
      {";B", "", "B"},
      {"A;", "A", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand, so that a result left untouched is not taken for an empty one.
    std::string first = "x";
    std::string rest = "x";
    SplitNames(c.spec, &first, &rest);
    EXPECT_EQ(first, c.first) << c.spec;
    EXPECT_EQ(rest, c.rest) << c.spec;
  }
}

TEST_F(FileNamesTest, SplitNamesTakes192CharactersOfTheSpecification) {
  // The 190 letters and the semicolon leave room for one more character within 192, so only "B" of
  // the second name survives.
  const std::string spec = std::string(190, 'A') + ";BCDEF";
  std::string first;
  std::string rest;
  SplitNames(spec, &first, &rest);
  EXPECT_EQ(first, std::string(190, 'A'));
  EXPECT_EQ(rest, "B");
}

TEST_F(FileNamesTest, FindExtensionIgnoresDotsOfDirectories) {
  struct Case {
    std::string name;
    bool found;
    int dot;
  };
  // Positions count from 1, and a dot at the very end counts as an extension. When none is found,
  // dot still gives the last dot seen, as 2 in "A.B\NAME", or 0 if there is none.
  const Case cases[] = {
      {"CUSTDB", false, 0},       {"CUSTDB._DA", true, 7},  {"A.B\\NAME", false, 2},
      {"A.B\\NAME.X", true, 9},   {"NAME.", true, 5},       {".\\NAME", false, 1},
      {"..\\NAME.OLD", true, 8},  {"", false, 0},
  };
  for (const Case& c : cases) {
    int dot = -1;
    EXPECT_EQ(FindExtension(c.name, &dot), c.found) << c.name;
    EXPECT_EQ(dot, c.dot) << c.name;
  }
}

TEST_F(FileNamesTest, ForceExtensionReplacesOrAdds) {
  struct Case {
    std::string name;
    std::string ext;
    std::string result;
  };
  // The result is cut to 64 characters as well: 62 letters leave room for "._" only, and 70
  // letters leave no room for the extension.
  const Case cases[] = {
      {"CUSTDB", "_DA", "CUSTDB._DA"},
      {"DATA\\CUSTDB.OLD", "_DA", "DATA\\CUSTDB._DA"},
      {"A.B\\NAME", "_IX", "A.B\\NAME._IX"},
      {"NAME.", "_DI", "NAME._DI"},
      {"CUSTDB._DA", "_SA", "CUSTDB._SA"},
      {"..\\ACTDB", "_MS", "..\\ACTDB._MS"},
      {std::string(62, 'N'), "_DA", std::string(62, 'N') + "._"},
      {std::string(70, 'N'), "_DA", std::string(64, 'N')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ForceExtension(c.name, c.ext), c.result) << c.name;
  }
}

}  // namespace
}  // namespace engine
