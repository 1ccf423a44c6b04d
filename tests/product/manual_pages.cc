// Options, exit codes and sections of --help texts and manual pages (see
// manual_pages.h).
#include "tests/product/manual_pages.h"

#include <regex>
#include <sstream>

namespace product_test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// roff without its font changes and escaped hyphens.
std::string Plain(std::string line) {
  line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
  line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
  line = std::regex_replace(line, std::regex(R"(^\.(B|I|BR|BI|IR|RB|RI|IB)\s+)"), "");
  return line;
}

// The lines of the help block that starts with title, up to an empty line
// followed by a line that does not start with a blank.
std::vector<std::string> HelpBlock(const std::string& help, const std::string& title) {
  std::vector<std::string> block;
  bool in = false;
  for (const std::string& line : Lines(help)) {
    if (line == title) {
      in = true;
      continue;
    }
    if (in && !line.empty() && line[0] != ' ') break;
    if (in) block.push_back(line);
  }
  return block;
}

// The lines of a page's section, and for each tag line (after .TP) its text.
std::vector<std::string> Tags(const std::string& page, const std::string& section) {
  std::vector<std::string> tags;
  bool in = false;
  bool nextIsTag = false;
  for (const std::string& line : Lines(page)) {
    if (line.starts_with(".SH ")) {
      in = line == ".SH " + section;
      continue;
    }
    if (!in) continue;
    if (nextIsTag) tags.push_back(Plain(line));
    nextIsTag = line == ".TP";
  }
  return tags;
}

void AddOptions(const std::string& text, std::set<std::string>* options) {
  static const std::regex option(R"((^|[\s,])(--?[A-Za-z][A-Za-z0-9-]*))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    options->insert((*it)[2]);
  }
}

}  // namespace

std::vector<std::string> ProductPrograms() {
  std::vector<std::string> programs;
  std::istringstream in(CORVANE_PROGRAMS);
  for (std::string p; std::getline(in, p, ',');) programs.push_back(p);
  return programs;
}

std::string ManualPagePath(const std::string& program) {
  return std::string(CORVANE_SOURCE_DIR) + "/" + program + "/" + program + ".1";
}

std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> options;
  for (const std::string& line : HelpBlock(help, "Options:")) {
    if (!line.starts_with("  -")) continue;
    // The tag: up to the first run of two blanks after it.
    const size_t end = line.find("  ", 2);
    AddOptions(line.substr(2, end == std::string::npos ? std::string::npos : end - 2), &options);
  }
  return options;
}

std::set<std::string> HelpExitCodes(const std::string& help) {
  std::set<std::string> codes;
  static const std::regex code(R"(^  ([0-9]+|N|128\+N)(\s|$))");
  for (const std::string& line : HelpBlock(help, "Exit codes:")) {
    std::smatch m;
    if (std::regex_search(line, m, code)) codes.insert(m[1]);
  }
  return codes;
}

std::set<std::string> PageOptions(const std::string& page) {
  std::set<std::string> options;
  for (const std::string& tag : Tags(page, "OPTIONS")) {
    // Quoted pieces of a tag (", ") are separators.
    AddOptions(std::regex_replace(tag, std::regex("\""), " "), &options);
  }
  return options;
}

std::set<std::string> PageExitCodes(const std::string& page) {
  std::set<std::string> codes;
  for (std::string tag : Tags(page, "EXIT STATUS")) {
    tag = std::regex_replace(tag, std::regex(R"(\s+)"), "");
    codes.insert(tag);
  }
  return codes;
}

std::vector<std::string> PageSections(const std::string& page) {
  std::vector<std::string> sections;
  for (const std::string& line : Lines(page)) {
    if (line.starts_with(".SH ")) sections.push_back(line.substr(4));
  }
  return sections;
}

}  // namespace product_test
