// The programs of the product as the tests of this folder run them: each
// one's path, the arguments it needs to run at all, and the exit code it
// gives when another program holds its data directory.
#pragma once

#include <string>
#include <vector>

#include "tests/support/program_paths.h"

namespace product_test {

struct Program {
  std::string name;
  std::string path;
  std::vector<std::string> runArgs;  // before the data directory
  int inUseCode;
};

inline const std::vector<Program>& Programs() {
  static const std::vector<Program> programs = {
      {"dbmake", test_support::kDbmakePath, {"--yes"}, 252},
      {"rekey", test_support::kRekeyPath, {"--yes"}, 252},
      {"dbcheck", test_support::kDbcheckPath, {}, 2},
      {"dbexport", test_support::kDbexportPath, {"--sqlite", "out.db"}, 252},
      {"dbimport", test_support::kDbimportPath, {"--sqlite", "in.db"}, 252},
  };
  return programs;
}

}  // namespace product_test
