// dbcheck's command line: what --help and --version print, and its
// options, --json and --all (appdb/command_line.h has the conventions
// shared with dbmake and rekey).
#pragma once

#include <string_view>

#include "appdb/command_line.h"

namespace dbcheck {

inline constexpr std::string_view kJsonOption = "--json";
inline constexpr std::string_view kAllOption = "--all";

const appdb::ProgramDescription& CheckProgramDescription();

}  // namespace dbcheck
