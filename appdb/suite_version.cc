// The suite version: one number for the whole set of programs, the
// project's version in the top-level CMakeLists.txt (given to this file
// alone as CORVANE_SUITE_VERSION, so that a new version rebuilds only it).
#include "appdb/command_line.h"

#ifndef CORVANE_SUITE_VERSION
#error "CORVANE_SUITE_VERSION is set by appdb/CMakeLists.txt"
#endif

namespace appdb {

std::string_view SuiteVersion() { return CORVANE_SUITE_VERSION; }

}  // namespace appdb
