// Every program of the product has a manual page in the source tree with
// the usual sections, groff reads it without a warning, and it lists exactly
// the options of the program's --help and the exit codes of its --help.
// When an option is added to a program, the failure names the page and the
// option to add (or to remove).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/product/manual_pages.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"

namespace product_test {
namespace {

using ManualPagesTest = test_support::FreshStateTest;

std::string Program(const std::string& name) {
  return std::string(CORVANE_BINARY_DIR) + "/" + name + "/" + name;
}

std::string Page(const std::string& program) {
  const test_support::Bytes bytes = test_support::ReadFileBytes(ManualPagePath(program));
  return std::string(bytes.begin(), bytes.end());
}

std::string Joined(const std::set<std::string>& items) {
  std::string text;
  for (const std::string& i : items) text += (text.empty() ? "" : " ") + i;
  return text;
}

// What a has that b lacks.
std::set<std::string> Without(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> rest;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(rest, rest.end()));
  return rest;
}

TEST_F(ManualPagesTest, TheReadersOfHelpAndPagesFindWhatTheyList) {
  const std::string help =
      "Usage: p [--yes] [DIRECTORY]\n\nDoes.\n\nOptions:\n"
      "  -y, --yes         say yes (not --no)\n"
      "  --summary FILE    a summary\n"
      "                    -- more words, --not-an-option\n"
      "  -h, --help        help\n"
      "\nExit codes:\n  0    done\n  2    bad (101 elsewhere)\n       more\n  128+N  signal\n";
  EXPECT_EQ(HelpOptions(help), (std::set<std::string>{"-y", "--yes", "--summary", "-h", "--help"}));
  EXPECT_EQ(HelpExitCodes(help), (std::set<std::string>{"0", "2", "128+N"}));
  const std::string page =
      ".TH P 1\n.SH NAME\np\n.SH OPTIONS\n.TP\n.BR \\-y \", \" \\-\\-yes\nSay yes, not\n"
      ".B \\-\\-no\n.TP\n.BI \\-\\-summary \" FILE\"\nA summary.\n.SH EXIT STATUS\n.TP\n.B 0\n"
      "Done.\n.TP\n.BR 128+ \\fIN\\fR\nSignal.\n.SH FILES\n.TP\n.B \\-\\-x\n";
  EXPECT_EQ(PageOptions(page), (std::set<std::string>{"-y", "--yes", "--summary"}));
  EXPECT_EQ(PageExitCodes(page), (std::set<std::string>{"0", "128+N"}));
  EXPECT_EQ(PageSections(page), (std::vector<std::string>{"NAME", "OPTIONS", "EXIT STATUS", "FILES"}));
}

TEST_F(ManualPagesTest, EveryProgramHasAPageWithTheUsualSections) {
  const std::vector<std::string> sections = {"NAME",        "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                             "EXIT STATUS", "FILES",    "EXAMPLES"};
  ASSERT_FALSE(ProductPrograms().empty());
  for (const std::string& program : ProductPrograms()) {
    SCOPED_TRACE(ManualPagePath(program));
    const std::string page = Page(program);
    ASSERT_FALSE(page.empty()) << "the manual page is missing";
    std::vector<std::string> found = PageSections(page);
    for (const std::string& s : sections) {
      EXPECT_NE(std::find(found.begin(), found.end(), s), found.end()) << "no section " << s;
    }
    EXPECT_NE(page.find(".TH " + [&] {
                std::string upper = program;
                for (char& c : upper) c = static_cast<char>(std::toupper(c));
                return upper;
              }() + " 1 "),
              std::string::npos);
  }
}

TEST_F(ManualPagesTest, GroffReadsEveryPageWithoutAWarning) {
  for (const std::string& program : ProductPrograms()) {
    SCOPED_TRACE(ManualPagePath(program));
    const test_support::ChildResult run = test_support::RunProgram(
        "/bin/sh", {"-c", "exec groff -man -ww -z \"$0\" 2>&1", ManualPagePath(program)}, "/", "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
  }
}

// After an option is added to a program (or its page), this names what the
// other lacks: bring the page's OPTIONS section up to date (a .TP entry per
// option, the option in its tag line) and the SYNOPSIS with it.
TEST_F(ManualPagesTest, EachPageListsExactlyTheOptionsAndExitCodesOfTheHelp) {
  for (const std::string& program : ProductPrograms()) {
    SCOPED_TRACE(program);
    const test_support::ChildResult run = test_support::RunProgram(Program(program), {"--help"}, "/", "");
    ASSERT_EQ(run.exitCode, 0);
    const std::string page = Page(program);
    const std::set<std::string> help = HelpOptions(run.output);
    const std::set<std::string> listed = PageOptions(page);
    EXPECT_FALSE(help.empty());
    EXPECT_EQ(Joined(Without(help, listed)), "")
        << ManualPagePath(program) << " lacks these options of " << program
        << " --help in its OPTIONS section";
    EXPECT_EQ(Joined(Without(listed, help)), "")
        << ManualPagePath(program) << " lists these options that " << program
        << " --help does not show";
    const std::set<std::string> helpCodes = HelpExitCodes(run.output);
    const std::set<std::string> pageCodes = PageExitCodes(page);
    EXPECT_EQ(Joined(Without(helpCodes, pageCodes)), "")
        << ManualPagePath(program) << " lacks these exit codes of " << program << " --help";
    EXPECT_EQ(Joined(Without(pageCodes, helpCodes)), "")
        << ManualPagePath(program) << " lists these exit codes that " << program
        << " --help does not show";
    // Every option of the help is in the synopsis too.
    const size_t synopsis = page.find(".SH SYNOPSIS");
    const std::string synopsisText =
        page.substr(synopsis, page.find(".SH DESCRIPTION") - synopsis);
    std::string plain;
    for (size_t i = 0; i < synopsisText.size(); ++i) {
      if (synopsisText.compare(i, 2, "\\-") == 0) continue;  // "\-" is "-"
      plain += synopsisText[i];
    }
    for (const std::string& option : help) {
      EXPECT_NE(plain.find(option), std::string::npos)
          << ManualPagePath(program) << ": the SYNOPSIS lacks " << option;
    }
  }
}

}  // namespace
}  // namespace product_test
