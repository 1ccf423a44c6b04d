// What the tests read from a program's --help and from its manual page
// (roff, <program>/<program>.1 in the source tree): the options each one
// lists, the exit codes each one lists, and the sections of the page.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace product_test {

// The programs of the product (the build's CORVANE_PROGRAMS, given to the
// tests as "dbmake,rekey,...").
std::vector<std::string> ProductPrograms();
// The manual page's path in the source tree.
std::string ManualPagePath(const std::string& program);

// The options of a --help text: every "-x" and "--name" at the start of a
// line of its "Options:" block (the value names left out).
std::set<std::string> HelpOptions(const std::string& help);
// The exit codes of a --help text's "Exit codes:" block ("0", "101", "N", "128+N").
std::set<std::string> HelpExitCodes(const std::string& help);

// The options of a manual page: every option in a tag line (the line after
// .TP) of its OPTIONS section.
std::set<std::string> PageOptions(const std::string& page);
// The exit codes tagged in its EXIT STATUS section.
std::set<std::string> PageExitCodes(const std::string& page);
// The names of its sections (.SH), in order.
std::vector<std::string> PageSections(const std::string& page);

}  // namespace product_test
