// dbmake's command line: what --help and --version print, and its one
// option, --yes (appdb/command_line.h has the conventions).
#pragma once

#include <string_view>

#include "appdb/command_line.h"

namespace dbmake {

inline constexpr std::string_view kYesOption = "--yes";

const appdb::ProgramDescription& BuildProgramDescription();

}  // namespace dbmake
