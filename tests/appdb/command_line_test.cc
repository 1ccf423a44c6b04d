// The programs' command-line parser: the arguments each kind of line gives,
// and the reason of each refusal.
#include "appdb/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fresh_state_test.h"

namespace appdb {
namespace {

// Runs the command-line parser and the texts made from a ProgramDescription against tables of
// expected results. Most tests share the small description below, with one flag that has a short
// form and one option that takes a value; those on excluding options and on column width bring
// their own. Parsing fills a local CommandLineState, and a test that asks OptionGiven or
// OptionValue must first copy it into the global CommandLine.
const ProgramDescription& Description() {
  static const ProgramDescription d{
      "prog", "Test Program", "9.9", "Does things.",
      {{"--yes", "-y", "", "say yes"}, {"--summary", "", "FILE", "write a summary"}},
      "  a.file  a file", "  0  done"};
  return d;
}

using CommandLineTest = test_support::FreshStateTest;

TEST_F(CommandLineTest, ArgumentsAreReadIntoTheState) {
  struct Case {
    std::vector<std::string> args;
    ArgumentsOutcome outcome;
    std::string directory;
    bool yes;
    std::string summary;
  };
  // The less obvious rows: after "--" a name may begin with a dash, a lone "-" is a directory
  // name, and "--help" wins over an unknown option that follows it.
  const Case cases[] = {
      {{}, ArgumentsOutcome::kRun, "", false, ""},
      {{"data"}, ArgumentsOutcome::kRun, "data", false, ""},
      {{"-y", "data"}, ArgumentsOutcome::kRun, "data", true, ""},
      {{"data", "--yes", "--summary", "s.json"}, ArgumentsOutcome::kRun, "data", true, "s.json"},
      {{"--summary=s.json"}, ArgumentsOutcome::kRun, "", false, "s.json"},
      {{"--", "-data"}, ArgumentsOutcome::kRun, "-data", false, ""},
      {{"-"}, ArgumentsOutcome::kRun, "-", false, ""},
      {{"--help", "--bogus"}, ArgumentsOutcome::kHelp, "", false, ""},
      {{"data", "-h"}, ArgumentsOutcome::kHelp, "", false, ""},
      {{"--version"}, ArgumentsOutcome::kVersion, "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CommandLineState state;
    std::string error;
    // The error text is streamed so that an unexpected refusal shows its reason.
    EXPECT_EQ(ParseArguments(c.args, Description(), &state, &error), c.outcome) << error;
    // For help and version only the outcome is checked; the other columns of those rows are
    // fillers.
    if (c.outcome != ArgumentsOutcome::kRun) continue;
    EXPECT_EQ(state.directory, c.directory);
    // OptionGiven and OptionValue take no state argument, so the parsed state has to be installed
    // before they are asked.
    CommandLine = state;
    EXPECT_EQ(OptionGiven("--yes"), c.yes);
    EXPECT_EQ(OptionValue("--summary"), c.summary);
    // Clears the global state again so that no option of this row is still set when the next one
    // is checked.
    ResetCommandLine();
  }
}

TEST_F(CommandLineTest, RefusalsSayWhy) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Option names are case-sensitive, so "-Y" is unknown although "-y" exists. An empty value after
  // "=" is refused with the same words as a missing one, and an empty argument counts as a
  // directory name, not as no directory.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-Y"}, "unknown option '-Y'"},
      {{"a", "b"}, "only one data directory may be given (also got 'b')"},
      {{"--summary"}, "option '--summary' needs a FILE"},
      {{"--summary="}, "option '--summary' needs a FILE"},
      {{"--yes=no"}, "option '--yes' takes no value"},
      {{""}, "the data directory is an empty name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CommandLineState state;
    std::string error;
    EXPECT_EQ(ParseArguments(c.args, Description(), &state, &error), ArgumentsOutcome::kBad);
    EXPECT_EQ(error, c.error);
  }
}

// Options that exclude each other: either alone is read, both (in either
// order, flags or values) are refused.
TEST_F(CommandLineTest, OptionsThatExcludeEachOtherAreRefusedTogether) {
  // The last member lists the excluding pairs: one of two flags, one of two options with values.
  static const ProgramDescription d{
      "prog", "Test Program", "9.9", "Does things.",
      {{"--on", "", "", "on"}, {"--off", "", "", "off"}, {"--to", "", "FILE", "to"},
       {"--from", "", "FILE", "from"}},
      "", "", true, {{"--on", "--off"}, {"--to", "--from"}}};
  // Repeating one option is no conflict with itself, and "--to" with "--on" passes because they
  // belong to different pairs.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--on"}, {"--off", "data"}, {"--on", "--on"}, {"--to", "a", "--on"}, {"--from=b"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    CommandLineState state;
    std::string error;
    EXPECT_EQ(ParseArguments(args, d, &state, &error), ArgumentsOutcome::kRun) << error;
  }
  // The message names the options in the order of the declared pair, not of the command line:
  // "--from=b --to a" still reports '--to' first.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } refused[] = {
      {{"--on", "--off"}, "options '--on' and '--off' exclude each other"},
      {{"--off", "data", "--on"}, "options '--on' and '--off' exclude each other"},
      {{"--from=b", "--to", "a"}, "options '--to' and '--from' exclude each other"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CommandLineState state;
    std::string error;
    EXPECT_EQ(ParseArguments(c.args, d, &state, &error), ArgumentsOutcome::kBad);
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(CommandLineTest, HelpNamesEveryOptionFileAndExitCode) {
  // The usage line shows long names only and leaves out "--help" and "--version".
  EXPECT_EQ(UsageLine(Description()), "Usage: prog [--yes] [--summary FILE] [DIRECTORY]\n");
  // The suite version is taken from SuiteVersion() so that a new version needs no change here,
  // while the dialogue version comes from the description.
  EXPECT_EQ(VersionText(Description()), "prog (Corvane database programs) " +
                                            std::string(SuiteVersion()) +
                                            "\nTest Program, dialogue version 9.9\n");
  // Compared as a whole, so any change of spacing, order or wording fails. The entries for
  // "--help" and "--version" are expected although the description does not list them. Meanings
  // start after 20 characters: "  -y, --yes" takes 11 and is followed by 9 blanks.
  EXPECT_EQ(HelpText(Description()),
            "Usage: prog [--yes] [--summary FILE] [DIRECTORY]\n"
            "\n"
            "Does things.\n"
            "\n"
            "It works in DIRECTORY, or in the current directory when none is given.\n"
            "\n"
            "Options:\n"
            "  -y, --yes         say yes\n"
            "  --summary FILE    write a summary\n"
            "  -h, --help        show this help and end (nothing is touched)\n"
            "  --version         show the version and end (nothing is touched)\n"
            "\n"
            "Files, in the data directory:\n"
            "  a.file  a file\n"
            "\n"
            "Exit codes:\n"
            "  0  done\n");
}

// An option whose name nearly fills the column keeps two blanks before its
// meaning, so that the help's readers (and the eye) tell them apart.
TEST_F(CommandLineTest, ALongOptionKeepsTwoBlanksBeforeItsMeaning) {
  // Both names have 17 characters, so with the indent of two they end at 19. Padding to the usual
  // 20 would leave a single blank; the second blank moves the meaning one place to the right.
  const ProgramDescription d{"prog", "Test Program", "", "Does things.",
                             {{"--activities-only", "", "", "only the activities"},
                              {"--abcdefghijklmno", "", "", "fits"}},
                             "", ""};
  const std::string help = HelpText(d);
  // The leading line break ties the match to the start of a line, and the closing one shows that
  // nothing follows the meaning.
  EXPECT_NE(help.find("\n  --activities-only  only the activities\n"), std::string::npos) << help;
  EXPECT_NE(help.find("\n  --abcdefghijklmno  fits\n"), std::string::npos) << help;
}

}  // namespace
}  // namespace appdb
